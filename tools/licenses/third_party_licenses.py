#!/usr/bin/env python3
"""Writes the third-party licenses text that the interface shows.

First the interface's production npm packages (the `dependencies` closure of
ui/package.json as installed in ui/node_modules), each with the text of its own
license file; then the Debian packages of the libraries the built binary links,
and of the header-only libraries it compiles in, grouped by license, with the
texts of their copyright files.  A text that cannot be found stops the build.
"""

import argparse
import json
import re
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

SUPPLIED = Path(__file__).resolve().parent / "supplied"
DOCS = Path("/usr/share/doc")
COMMON_LICENSES = "/usr/share/common-licenses/"

LICENSE_FILE = re.compile(r"^(licen[cs]e|copying)([.-].*)?$", re.IGNORECASE)

# The C and C++ runtimes are the operating system's own, not components of Ovek.
SYSTEM_RUNTIME = {"libc6", "libstdc++6", "libgcc-s1"}

# Debian source package -> the name users know the project by.
PROJECT_NAMES = {
    "curl": "libcurl",
    "glib2.0": "GLib/GIO",
    "gtk+3.0": "GTK",
    "libsodium": "libsodium",
    "libsoup3": "libsoup",
    "liburing": "liburing",
    "nlohmann-json3": "nlohmann-json",
    "re2": "RE2",
    "vectorscan": "Vectorscan",
    "webkit2gtk": "WebKitGTK",
}

# Debian names BSD-2-clause as WebKit's default, but most of WebCore is under the LGPL.
EXTRA_LICENSES = {"webkit2gtk": ["LGPL-2+"]}

# Debian license short name (lower case) -> SPDX identifier, name, and the file of
# /usr/share/common-licenses holding its full text (copyright files often quote only a notice).
SPDX = {
    "apache-2.0": ("Apache-2.0", "Apache License 2.0", "Apache-2.0"),
    "bsd-2-clause": ("BSD-2-Clause", 'BSD 2-Clause "Simplified" License', None),
    "bsd-3-clause": ("BSD-3-Clause", 'BSD 3-Clause "New" or "Revised" License', None),
    "bsd-3-google": ("BSD-3-Clause", 'BSD 3-Clause "New" or "Revised" License', None),
    "bsd-3-clause-intel": ("BSD-3-Clause", 'BSD 3-Clause "New" or "Revised" License', None),
    "cc0-1.0": ("CC0-1.0", "Creative Commons Zero v1.0 Universal", "CC0-1.0"),
    "curl": ("curl", "curl License", None),
    "expat": ("MIT", "MIT License", None),
    "fsfullr": ("FSFULLR", "FSF Unlimited License (with License Retention)", None),
    "gpl-2+": ("GPL-2.0-or-later", "GNU General Public License v2.0 or later", "GPL-2"),
    "isc": ("ISC", "ISC License", None),
    "lgpl-2": ("LGPL-2.0-only", "GNU Library General Public License v2 only", "LGPL-2"),
    "lgpl-2+": ("LGPL-2.0-or-later", "GNU Library General Public License v2 or later", "LGPL-2"),
    "lgpl-2.1": ("LGPL-2.1-only", "GNU Lesser General Public License v2.1 only", "LGPL-2.1"),
    "lgpl-2.1+": ("LGPL-2.1-or-later", "GNU Lesser General Public License v2.1 or later", "LGPL-2.1"),
    "mit": ("MIT", "MIT License", None),
    "mpl-2.0": ("MPL-2.0", "Mozilla Public License 2.0", "MPL-2.0"),
}


class MissingText(Exception):
    """A package whose license text is nowhere to be found."""


@dataclass
class NpmPackage:
    name: str
    license: str
    text: str


@dataclass
class CorePackage:
    name: str
    version: str
    licenses: dict[str, str]  # license short name -> full text


@dataclass
class LicenseGroup:
    short_name: str
    text: str
    users: list[tuple[str, str]] = field(default_factory=list)


def read_text(path: Path) -> str:
    # Line ends stay as they are: the text is shown verbatim.
    return path.read_bytes().decode("utf-8", errors="replace")


# The interface's packages


def resolve_module(ui: Path, folder: Path, name: str) -> Path | None:
    """Node's lookup: the nearest node_modules/<name> from folder up to ui."""
    while True:
        candidate = folder / "node_modules" / name
        if (candidate / "package.json").is_file():
            return candidate
        if folder == ui:
            return None
        folder = folder.parent


def declared_license(manifest: dict) -> str | None:
    value = manifest.get("license")
    if isinstance(value, dict):
        value = value.get("type")
    if value is None and isinstance(manifest.get("licenses"), list):
        value = " OR ".join(entry.get("type", "") for entry in manifest["licenses"]) or None
    return value


def supplied_license_id(name: str) -> str | None:
    """The license a package's own license file states, for a manifest that names none."""
    path = SUPPLIED / "npm" / name / "LICENSE-ID"
    return read_text(path).strip() if path.is_file() else None


def npm_license_text(folder: Path, name: str) -> str:
    files = sorted(p for p in folder.iterdir() if p.is_file() and LICENSE_FILE.match(p.name))
    if files:
        return "\n".join(read_text(p).rstrip("\n") + "\n" for p in files)
    supplied = SUPPLIED / "npm" / name / "LICENSE"
    if supplied.is_file():
        return read_text(supplied)
    raise MissingText(f"the npm package {name} ships no license file and {supplied} does not exist")


def npm_packages(ui: Path) -> list[NpmPackage]:
    """Each package of the production closure once, as installed nearest to ui/package.json."""
    root = json.loads(read_text(ui / "package.json"))
    queue = [(ui, name, True) for name in root.get("dependencies", {})]
    visited: set[Path] = set()
    packages: dict[str, NpmPackage] = {}
    while queue:
        parent, name, required = queue.pop(0)
        folder = resolve_module(ui, parent, name)
        if folder is None:
            if required:
                raise MissingText(f"{name}, needed by {parent}, is not installed (run npm ci in {ui})")
            continue
        if folder in visited:
            continue
        visited.add(folder)
        manifest = json.loads(read_text(folder / "package.json"))
        license_id = declared_license(manifest) or supplied_license_id(name)
        if not license_id:
            raise MissingText(f"the npm package {name} declares no license")
        packages.setdefault(name, NpmPackage(name, license_id, npm_license_text(folder, name)))
        queue += [(folder, dep, True) for dep in manifest.get("dependencies", {})]
        # Optional packages belong to the closure when they are installed; optional peers
        # (a compiler a package can work with, say) only when something else needs them.
        queue += [(folder, dep, False) for dep in manifest.get("optionalDependencies", {})]
        optional_peers = {dep for dep, meta in manifest.get("peerDependenciesMeta", {}).items() if meta.get("optional")}
        queue += [(folder, dep, False) for dep in manifest.get("peerDependencies", {}) if dep not in optional_peers]
    return sorted(packages.values(), key=lambda p: p.name)


# The core's packages


def run(*command: str) -> str:
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def needed_libraries(binary: Path) -> dict[str, Path]:
    """The libraries the binary names itself (not their own dependencies), with where they load from."""
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", run("readelf", "-d", str(binary)))
    loaded = dict(re.findall(r"^\s*(\S+) => (/\S+)", run("ldd", str(binary)), re.MULTILINE))
    missing = [name for name in needed if name not in loaded]
    if missing:
        raise MissingText(f"ldd does not find {', '.join(missing)} for {binary}")
    return {name: Path(loaded[name]) for name in needed}


def owning_packages(paths: list[Path]) -> list[str]:
    """The Debian package of each file, asked of dpkg in one go (each call reads its whole database)."""
    names = {}
    for path in paths:
        # With /lib merged into /usr/lib, dpkg knows a file under only one of its names.
        aliases = {path, path.resolve()}
        aliases |= {Path(str(p).removeprefix("/usr")) for p in aliases if str(p).startswith("/usr/")}
        aliases |= {Path("/usr" + str(p)) for p in aliases if not str(p).startswith("/usr/")}
        names[path] = [str(alias) for alias in sorted(aliases)]
    searched = subprocess.run(["dpkg", "-S", *sorted({a for aliases in names.values() for a in aliases})],
                              capture_output=True, text=True)
    owners = {}
    for line in searched.stdout.splitlines():
        packages, _, file = line.partition(": ")
        owners[file] = packages.split(",")[0].split(":")[0].strip()
    missing = [str(path) for path in paths if not any(alias in owners for alias in names[path])]
    if missing:
        raise MissingText(f"no Debian package owns {', '.join(missing)}")
    return [next(owners[alias] for alias in names[path] if alias in owners) for path in paths]


def deb_paragraphs(text: str) -> list[dict[str, str]]:
    """The paragraphs of a machine-readable copyright file: field -> value, continuation lines kept."""
    paragraphs = []
    for block in re.split(r"\n[ \t]*\n", text):
        fields: dict[str, str] = {}
        current = None
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and current:
                fields[current] += "\n" + line
            elif ":" in line and not line.startswith("#"):
                current, value = line.split(":", 1)
                fields[current] = value.strip()
        if fields:
            paragraphs.append(fields)
    return paragraphs


def unfold(body: str) -> str:
    lines = [line[1:] if line[:1] in (" ", "\t") else line for line in body.splitlines()]
    return "\n".join("" if line.strip() == "." else line for line in lines).strip("\n") + "\n"


def common_license(name: str, common: Path) -> str:
    if not (common / name).is_file():
        raise MissingText(f"{common / name}, the full text of a license, does not exist")
    return read_text(common / name)


def license_text(term: str, body: str, common: Path) -> str:
    """The license's full text: from the common licenses folder when it is there, else the paragraph's
    own text followed by any full texts it points to."""
    full = spdx_entry(term)[2]
    if full:
        return common_license(full, common)
    notice = unfold(body)
    references = [name.rstrip(".") for name in re.findall(re.escape(COMMON_LICENSES) + r"([\w.+-]+)", notice)]
    return "\n".join([notice, *(common_license(name, common) for name in dict.fromkeys(references))])


def license_terms(expression: str) -> list[str]:
    return [term.strip() for term in re.split(r"\s+(?:and|or)\s+", expression.strip()) if term.strip()]


def copyright_licenses(package: str, source: str, docs: Path, common: Path) -> dict[str, str]:
    """The licenses of the package's main files (its `Files: *` paragraph), with their texts."""
    copyright_file = docs / package / "copyright"
    if not copyright_file.is_file():
        raise MissingText(f"{copyright_file} does not exist")
    paragraphs = deb_paragraphs(read_text(copyright_file))
    main = next((p for p in paragraphs if "*" in p.get("Files", "").split()), None)
    if main is None or "License" not in main:
        raise MissingText(f"{copyright_file} has no License for its `Files: *`")
    expression, _, main_body = main["License"].partition("\n")
    terms = license_terms(expression) + EXTRA_LICENSES.get(source, [])
    bodies = {}
    for paragraph in paragraphs:
        name, _, body = paragraph.get("License", "").partition("\n")
        if "Files" not in paragraph and body.strip():
            bodies.setdefault(name.strip().lower(), body)
    if len(terms) == 1 and main_body.strip():
        bodies[terms[0].lower()] = main_body
    texts = {}
    for term in terms:
        body = bodies.get(term.lower(), "")
        supplied = SUPPLIED / "debian" / term
        if body.strip() or spdx_entry(term)[2]:
            texts[term] = license_text(term, body, common)
        elif supplied.is_file():
            texts[term] = read_text(supplied)
        else:
            raise MissingText(f"{copyright_file} has no text for the license {term}, and {supplied} does not exist")
    return texts


def core_packages(binary: Path, headers: list[Path], docs: Path, common: Path) -> list[CorePackage]:
    """One entry per Debian source package; packages built from one source share its entry."""
    owners = owning_packages([*needed_libraries(binary).values(), *headers])
    packages: dict[str, CorePackage] = {}
    for package in dict.fromkeys(owners):
        if package in SYSTEM_RUNTIME:
            continue
        source, version = run("dpkg-query", "-W", "-f=${source:Package}\t${Version}", package).split("\t")
        if source not in packages:
            name = PROJECT_NAMES.get(source, source)
            packages[source] = CorePackage(name, version, copyright_licenses(package, source, docs, common))
    return sorted(packages.values(), key=lambda p: p.name.lower())


def license_groups(packages: list[CorePackage]) -> list[LicenseGroup]:
    """Packages under one license with the same text share a group (Debian's Expat is MIT, and so on)."""
    groups: dict[tuple[str, str], LicenseGroup] = {}
    for package in packages:
        for short_name, text in package.licenses.items():
            key = (spdx_entry(short_name)[0], " ".join(text.split()))
            group = groups.setdefault(key, LicenseGroup(short_name, text))
            group.users.append((package.name, package.version))
    return sorted(groups.values(), key=lambda g: spdx_entry(g.short_name)[1].lower())


def spdx_entry(short_name: str) -> tuple[str, str, str | None]:
    return SPDX.get(short_name.lower(), (f"LicenseRef-{short_name}", short_name, None))


# The text


def framed(heading: str) -> list[str]:
    return ["=" * 80, heading, "=" * 80]


def render(npm: list[NpmPackage], groups: list[LicenseGroup]) -> str:
    lines = [
        "Ovek Third-Party Licenses",
        "",
        "Ovek is built from the open-source software listed below. Each component",
        "remains under its own license, whose full text follows its name.",
        "",
    ]
    lines += framed("User interface packages (npm)")
    for package in npm:
        lines += ["-" * 80, f"Package: {package.name}", f'License: "{package.license}"', "", package.text.rstrip("\n")]
    lines.append("")
    lines += framed("Native core libraries (Debian packages)")
    for group in groups:
        identifier, name, _ = spdx_entry(group.short_name)
        lines += ["-" * 80, f"{name} ({identifier})", "", "Used by:"]
        lines += [f"  - {user} {version}" for user, version in sorted(group.users)]
        lines += ["", group.text.rstrip("\n")]
    return "\n".join(lines) + "\n"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", type=Path, required=True, help="the built ovek binary")
    parser.add_argument("--ui", type=Path, required=True, help="the interface's folder (package.json, node_modules)")
    parser.add_argument("--header", type=Path, action="append", default=[], help="a header of a header-only library")
    parser.add_argument("--output", type=Path, required=True)
    parser.add_argument("--docs", type=Path, default=DOCS, help=argparse.SUPPRESS)
    parser.add_argument("--common-licenses", type=Path, default=Path(COMMON_LICENSES), help=argparse.SUPPRESS)
    args = parser.parse_args()
    try:
        npm = npm_packages(args.ui.resolve())
        groups = license_groups(core_packages(args.binary, args.header, args.docs, args.common_licenses))
    except (MissingText, subprocess.CalledProcessError, OSError, ValueError) as error:
        detail = error.stderr.strip() if isinstance(error, subprocess.CalledProcessError) else ""
        print(f"third-party licenses: {error} {detail}".rstrip(), file=sys.stderr)
        return 1
    args.output.parent.mkdir(parents=True, exist_ok=True)
    partial = args.output.with_name(args.output.name + ".partial")
    partial.write_text(render(npm, groups), encoding="utf-8", newline="")
    partial.replace(args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
