/*
 * Checks that an installed application folder is replaced by the content of a package, or left
 * exactly as it was when the package is refused. A test first writes the package and then calls
 * install, which finds the folder with installed_target and passes it to install_package with an
 * open descriptor. The fixture gives each test a fresh tree with an installed copy. Most refusals
 * run through one parameterised test that looks for changes in the folder, left-overs beside it
 * and files written outside it.
 */
#include "updater/install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "unprivileged.h"
#include "update_fixture.h"
#include "util/unique_fd.h"

namespace ovek::updater {
namespace {

using testing::InstalledApp;
using testing::TarWriter;
using testing::TempTree;

// O_CLOEXEC keeps the descriptor from leaking into programs that are started while the package is
// open.
util::UniqueFd open_package(const std::string& file) { return util::UniqueFd(open(file.c_str(), O_RDONLY | O_CLOEXEC)); }

class UpdateInstall : public ::testing::Test {
 protected:
  // An error from either step comes back in the same form, so a test sees the text of the first
  // one that failed. The descriptor is held in a local and stays open until install_package has
  // returned.
  std::expected<void, std::string> install(const std::string& package) {
    const auto target = installed_target(app.program);
    if (!target) return std::unexpected(target.error());
    const auto fd = open_package(package);
    return install_package(fd.get(), *target);
  }

  // Declared first because app and package are made from it, and so it is also destroyed last.
  TempTree tree;
  InstalledApp app{tree};
  std::string package = tree.path("package.tar.gz");
};

TEST_F(UpdateInstall, SwapsTheFolderAndTheRelaunchedProgramIsTheNewVersion) {
  testing::write_next_package(package);
  const std::string report = tree.path("report");

  // The old program runs from the folder while the update replaces it.
  int input[2];
  // The pipe becomes the probe's standard input, which lets the test decide when it goes on,
  // namely after the installation.
  ASSERT_EQ(pipe(input), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(input[0], STDIN_FILENO);
    // If the child kept this copy of the write end, closing the parent's end would not show it the
    // end of its input.
    close(input[1]);
    setenv("UPDATE_PROBE_REPORT", report.c_str(), 1);
    execl(app.program.c_str(), app.program.c_str(), nullptr);
    _exit(127);
  }
  close(input[0]);
  // Waits up to five seconds for the first line of the report, which shows that the old program is
  // running before its folder is replaced.
  for (int tries = 0; tries < 500 && testing::read_text(report).empty(); ++tries) usleep(10000);
  ASSERT_EQ(testing::read_text(report), OVEK_TEST_CURRENT_VERSION "\n");

  const auto installed = install(package);
  ASSERT_TRUE(installed) << testing::error_of(installed);
  EXPECT_EQ(testing::read_text(app.folder + "/browser/index.html"), "new interface");
  // Neither the old folder nor a working folder may remain beside the new one.
  EXPECT_TRUE(app.siblings().empty());

  ASSERT_EQ(write(input[1], "relaunch\n", 9), 9);
  close(input[1]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child has ended by now, so the report is complete. The second line comes from the program
  // started again at the same path, where the new version now lies.
  EXPECT_EQ(testing::read_text(report), OVEK_TEST_CURRENT_VERSION "\n" OVEK_TEST_NEXT_VERSION "\n");
}

TEST_F(UpdateInstall, KeepsTheFolderPermissionsAndDropsSpecialBits) {
  // An uncommon mode tells permissions that were kept from the defaults of a newly made folder.
  chmod(app.folder.c_str(), 0750);
  // 04755 is 0755 with the set-user-ID bit. browser has no entry of its own here, and the package
  // must be accepted all the same.
  TarWriter(package).file("ovek", testing::read_text(OVEK_TEST_PROBE_NEXT), 04755).file("browser/index.html", "new");
  ASSERT_TRUE(install(package));
  struct stat folder {}, program {};
  stat(app.folder.c_str(), &folder);
  stat(app.program.c_str(), &program);
  EXPECT_EQ(folder.st_mode & 07777, 0750u);
  // 07000 covers set-user-ID, set-group-ID and the sticky bit. The next check makes sure that the
  // owner's right to run the program was not lost with them.
  EXPECT_EQ(program.st_mode & 07000, 0u);
  EXPECT_NE(program.st_mode & 0100, 0u);
}

// entries adds to a package that already holds a runnable ovek, and error is the start of the
// expected message.
struct BadPackage {
  const char* name;
  std::function<void(TarWriter&)> entries;
  const char* error;
};

// Names the case in test listings.
void PrintTo(const BadPackage& value, std::ostream* out) { *out << value.name; }

class UpdateInstallRefuses : public UpdateInstall, public ::testing::WithParamInterface<BadPackage> {};

TEST_P(UpdateInstallRefuses, LeavesTheInstalledFolderAsItWas) {
  {
    // The scope ends the writer, and with it the archive, before install reads the file. The valid
    // program comes first so that the refusal is due to the entries of the case.
    TarWriter writer(package);
    writer.file("ovek", "#!/bin/sh\n", 0755);
    GetParam().entries(writer);
  }
  const std::string before = app.snapshot();
  const auto installed = install(package);
  ASSERT_FALSE(installed);
  // Comparing only the start lets a case leave out the rest of the message, as parentInside does
  // with the path.
  EXPECT_TRUE(testing::error_of(installed).starts_with(GetParam().error)) << testing::error_of(installed);
  EXPECT_EQ(app.snapshot(), before);
  EXPECT_TRUE(app.siblings().empty());
  // Seen from lib/ovek, both ../escaped and browser/../../escaped name this file.
  EXPECT_FALSE(std::filesystem::exists(tree.path("lib/escaped")));
  EXPECT_FALSE(std::filesystem::exists("/tmp/ovek-update-escaped"));
}

// parentInside goes down one folder and up two, so a check of the first path part alone would miss
// it. hardLink is refused even though its target lies inside the package. noProgram adds a second
// ovek entry with mode 0644, so the runnable one before it must not satisfy the check. The case
// names become part of the test names, so they hold letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Entries, UpdateInstallRefuses,
    ::testing::Values(
        BadPackage{"absolute", [](TarWriter& w) { w.file("/tmp/ovek-update-escaped", "x"); },
                   "the update package holds a path outside its folder (/tmp/ovek-update-escaped)"},
        BadPackage{"parent", [](TarWriter& w) { w.file("../escaped", "x"); },
                   "the update package holds a path outside its folder (../escaped)"},
        BadPackage{"parentInside", [](TarWriter& w) { w.file("browser/../../escaped", "x"); },
                   "the update package holds a path outside its folder"},
        BadPackage{"absoluteLink", [](TarWriter& w) { w.symlink("etc", "/etc"); },
                   "the update package holds a link that points outside it (etc)"},
        BadPackage{"parentLink", [](TarWriter& w) { w.symlink("up", ".."); },
                   "the update package holds a link that points outside it (up)"},
        // A link and then a file through it: the link alone is already refused.
        BadPackage{"writeThroughLink",
                   [](TarWriter& w) { w.symlink("lib", "../..").file("lib/escaped", "x"); },
                   "the update package holds a link that points outside it (lib)"},
        BadPackage{"hardLink", [](TarWriter& w) { w.hardlink("copy", "ovek"); },
                   "the update package holds a hard link (copy)"},
        BadPackage{"fifo", [](TarWriter& w) { w.fifo("pipe"); }, "the update package holds a special file (pipe)"},
        BadPackage{"noProgram", [](TarWriter& w) { w.file("ovek", "replaced by a non-program", 0644); },
                   "the update package does not hold the program ovek"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateInstall, RefusesWhatIsNoPackage) {
  const std::string before = app.snapshot();
  testing::write_text(package, "this is not a compressed archive");
  EXPECT_TRUE(testing::error_of(install(package)).starts_with("the update package is damaged")) << testing::error_of(install(package));
  // An empty file is tried as well; here only the refusal counts, not its wording.
  testing::write_text(package, "");
  EXPECT_FALSE(install(package));
  EXPECT_EQ(app.snapshot(), before);
  EXPECT_TRUE(app.siblings().empty());
}

TEST_F(UpdateInstall, AcceptsRelativeLinksThatStayInside) {
  TarWriter(package)
      .file("ovek", testing::read_text(OVEK_TEST_PROBE_NEXT), 0755)
      .file("browser/index.html", "new")
      .symlink("current", "browser/index.html");
  ASSERT_TRUE(install(package));
  // Reading goes through the link to browser/index.html, so the link still has to resolve once the
  // folder is in its final place.
  EXPECT_EQ(testing::read_text(app.folder + "/current"), "new");
}

TEST_F(UpdateInstall, OnlyAnInstalledFolderIsATarget) {
  const auto target = installed_target(app.program);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->folder, app.folder);
  EXPECT_EQ(target->program_name, "ovek");

  // A build folder holds no interface bundle beside the program.
  const std::string built = tree.file("build/ovek", "");
  EXPECT_EQ(testing::error_of(installed_target(built)),
            "only an installed copy of Ovek can update itself; this one runs from " + tree.path("build"));
}

TEST_F(UpdateInstall, AFolderTheUserCannotWriteEndsClearlyAndChangesNothing) {
  testing::write_next_package(package);
  // The tree's own folder starts with mode 0700, so both it and the package are opened up to the
  // unprivileged child. What remains in the way is the missing right to write in lib.
  chmod(tree.root().c_str(), 0755);
  chmod(package.c_str(), 0644);
  const std::string before = app.snapshot();
  const std::string report = testing::unprivileged([&] {
    const auto installed = install(package);
    return installed ? std::string("installed") : testing::error_of(installed);
  });
  // The message names lib and not lib/ovek, because replacing a folder changes entries in its
  // parent.
  EXPECT_EQ(report, "Ovek cannot update itself because " + tree.path("lib") +
                        " is not writable (Permission denied (os error 13))");
  EXPECT_EQ(app.snapshot(), before);
  EXPECT_TRUE(app.siblings().empty());
}

}  // namespace
}  // namespace ovek::updater
