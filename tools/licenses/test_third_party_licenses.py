"""Runs the licenses generator on the built binary and the installed interface packages."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import third_party_licenses as generator

ROOT = Path(__file__).resolve().parents[2]
BINARY = Path(os.environ.get("OVEK_BINARY", ROOT / "build" / "ovek"))
SCRIPT = Path(generator.__file__)
JSON_HEADER = "/usr/include/nlohmann/json.hpp"


def generate(output: Path, *extra: str, ui: Path = ROOT / "ui") -> subprocess.CompletedProcess:
    command = [sys.executable, str(SCRIPT), "--binary", str(BINARY), "--ui", str(ui), "--header", JSON_HEADER]
    return subprocess.run([*command, "--output", str(output), *extra], capture_output=True, text=True)


def entries(part: str, start: str) -> list[str]:
    # A license text may hold a line of dashes too, so an entry is known by how it starts.
    return re.split(r"^-{80}\n(?=" + start + ")", part, flags=re.MULTILINE)[1:]


def production_packages() -> set[str]:
    """Read from the lock file, which marks what only development needs."""
    lock = json.loads((ROOT / "ui" / "package-lock.json").read_text())
    return {
        path.rpartition("node_modules/")[2]
        for path, entry in lock["packages"].items()
        if path and not entry.get("dev") and not entry.get("devOptional")
    }


def linked_projects() -> set[str]:
    """The projects of the libraries the binary names, found by file name rather than by path."""
    readelf = subprocess.run(["readelf", "-d", str(BINARY)], capture_output=True, text=True, check=True).stdout
    patterns = ["*/" + name for name in re.findall(r"Shared library: \[(.+?)\]", readelf)]
    found = subprocess.run(["dpkg", "-S", *patterns], capture_output=True, text=True).stdout
    # Libraries of other architectures (lib32 and the like) carry no ":<arch>" of this machine.
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
    packages = {line.split(":")[0] for line in found.splitlines() if line.split(": ")[0].endswith(":" + arch)}
    packages = (packages | {"nlohmann-json3-dev"}) - generator.SYSTEM_RUNTIME
    sources = subprocess.run(
        ["dpkg-query", "-W", "-f=${source:Package}\n", *packages], capture_output=True, text=True, check=True
    ).stdout.split()
    return {generator.PROJECT_NAMES.get(source, source) for source in sources}


class GeneratedText(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as folder:
            output = Path(folder) / "licenses" / "third-party-licenses.txt"
            done = generate(output)
            if done.returncode != 0:
                raise AssertionError(done.stderr)
            cls.text = output.read_bytes().decode("utf-8")
        _, npm_part, core_part = cls.text.split("=" * 80 + "\n")[0::2]
        cls.npm = entries(npm_part, "Package: ")
        cls.core = entries(core_part, r".+\n\nUsed by:\n")

    def test_every_production_package_once_with_its_license_text(self):
        names = [re.match(r"Package: (.+)\n", entry).group(1) for entry in self.npm]
        self.assertEqual(sorted(names), sorted(production_packages()))
        for entry in self.npm:
            header, _, text = entry.partition("\n\n")
            self.assertRegex(header, r'\nLicense: "[^"]+"$')
            self.assertTrue(text.strip(), header)

    def test_every_linked_library_listed_once_per_license_with_its_text(self):
        listed = set()
        for entry in self.core:
            heading, _, rest = entry.partition("\n\nUsed by:\n")
            users, _, text = rest.partition("\n\n")
            projects = [re.fullmatch(r"  - (.+) (\S+)", line).group(1) for line in users.splitlines()]
            self.assertRegex(heading, r"^.+ \([\w.+-]+\)$")
            self.assertEqual(len(projects), len(set(projects)), heading)
            self.assertTrue(text.strip(), heading)
            listed.update(projects)
        self.assertEqual(listed, linked_projects())


class FixturePackages(unittest.TestCase):
    def run_with_ui(self, manifest: dict, files: dict[str, str]) -> tuple[subprocess.CompletedProcess, str | None]:
        with tempfile.TemporaryDirectory() as folder:
            ui = Path(folder) / "ui"
            package = ui / "node_modules" / "left-pad"
            package.mkdir(parents=True)
            (ui / "package.json").write_text(json.dumps({"dependencies": {"left-pad": "1.3.0"}}))
            (package / "package.json").write_text(json.dumps({"name": "left-pad", **manifest}))
            for name, text in files.items():
                (package / name).write_bytes(text.encode())
            output = Path(folder) / "out.txt"
            done = generate(output, ui=ui)
            return done, output.read_bytes().decode() if output.exists() else None

    def test_a_license_file_is_copied_verbatim(self):
        text = "Copyright 2016 Someone\r\n\r\n" + "word " * 300 + "\n"
        done, output = self.run_with_ui({"license": "WTFPL"}, {"LICENSE.txt": text})
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn('Package: left-pad\nLicense: "WTFPL"\n\n' + text, output)

    def test_an_npm_package_without_its_text_fails(self):
        cases = [
            ("no license file", {"license": "MIT"}, {"README.md": "hi"}, "left-pad ships no license file"),
            ("no declared license", {}, {"LICENSE": "text"}, "left-pad declares no license"),
        ]
        for name, manifest, files, message in cases:
            with self.subTest(name):
                done, output = self.run_with_ui(manifest, files)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(message, done.stderr)
                self.assertIsNone(output)

    def test_a_library_license_without_text_fails(self):
        with tempfile.TemporaryDirectory() as folder:
            docs = Path(folder) / "doc"
            docs.mkdir()
            for entry in generator.DOCS.iterdir():
                (docs / entry.name).symlink_to(entry)
            (docs / "nlohmann-json3-dev").unlink()
            (docs / "nlohmann-json3-dev").mkdir()
            (docs / "nlohmann-json3-dev" / "copyright").write_text(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n"
                "Files: *\nCopyright: 2013 Someone\nLicense: Made-Up\n"
            )
            output = Path(folder) / "out.txt"
            done = generate(output, "--docs", str(docs))
            self.assertNotEqual(done.returncode, 0)
            self.assertIn("no text for the license Made-Up", done.stderr)
            self.assertFalse(output.exists())


if __name__ == "__main__":
    unittest.main()
