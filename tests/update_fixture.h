/*
 * Supplies update tests with real inputs: minisign keys and signatures, an openssl certificate, a
 * Python server in a child process, tar archives written with libarchive, and an installed
 * application folder. minisign and openssl are started through must_run, which turns a failed
 * set-up step into an exception. Keys, certificates and the application folder are placed below a
 * TempTree and known here by path only, so that tree must outlive their use.
 */
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "temp_tree.h"

namespace ovek::testing {

// The error of a result, or a text saying it succeeded.
template <typename T>
std::string error_of(const std::expected<T, std::string>& result) {
  return result ? "(it succeeded)" : result.error();
}

// A file that cannot be opened reads as empty text, so a caller can poll for one that has yet to
// appear.
inline std::string read_text(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so the text is flushed and the file closed by the end of the
// statement.
inline void write_text(const std::string& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Runs a program to its end with output discarded; answers its exit status.
inline int run_program(const std::vector<std::string>& arguments) {
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv;
    // execvp takes pointers that are not const but does not write through them. They borrow the
    // strings in arguments, which live until the new program replaces the process.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails; 127 is what a shell answers for a command it cannot find.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // -1 stands for a program that did not exit by itself, such as one ended by a signal, and cannot
  // be confused with an exit status of 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Needs at least two arguments, since the message quotes the second one.
inline void must_run(const std::vector<std::string>& arguments) {
  if (run_program(arguments) != 0) throw std::runtime_error("failed: " + arguments.front() + " " + arguments.at(1));
}

inline std::string base64_of_file(const std::string& file) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string bytes = read_text(file);
  std::string text;
  // Three bytes form a group of 24 bits that is written as four digits of 6 bits each. A short
  // last group is filled with zero bits, and count bytes give count + 1 digits with "=" for the
  // rest. The single byte "M" (0x4D) gives the group 0x4D0000, then the digits 19 and 16, and so
  // "TQ==".
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      // Without the cast a byte from 0x80 up could be negative as a char, and its sign bits would
      // overwrite the bytes already in the group.
      group = (group << 8) | (j < count ? static_cast<unsigned char>(bytes[i + j]) : 0);
    }
    for (std::size_t j = 0; j < 4; ++j) text += j <= count ? kDigits[(group >> (18 - 6 * j)) & 63] : '=';
  }
  return text;
}

// A minisign key pair made by Debian's minisign.
class SigningKey {
 public:
  SigningKey(const TempTree& tree, const std::string& name)
      : secret_(tree.path(name + ".key")), public_(tree.path(name + ".pub")) {
    // -W leaves the secret key without a password, so no prompt holds up the run.
    must_run({"minisign", "-G", "-W", "-p", public_, "-s", secret_});
  }

  // The configured form: the base64 of the whole public-key file.
  std::string public_key() const { return base64_of_file(public_); }
  // The key line of the public-key file.
  std::string public_key_line() const {
    std::istringstream lines(read_text(public_));
    // The first line is a comment, which the second getline replaces with the key.
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    return line;
  }
  // The base64 of `file`'s ".minisig", made with minisign's further `options`
  // ("-l" for the legacy form, "-t <comment>" for a trusted comment of one's own).
  std::string sign(const std::string& file, const std::vector<std::string>& options = {}) const {
    // The signature file stays beside the signed file, besides being returned in encoded form.
    const std::string signature = file + ".minisig";
    std::vector<std::string> command{"minisign", "-S", "-s", secret_, "-m", file, "-x", signature};
    command.insert(command.end(), options.begin(), options.end());
    must_run(command);
    return base64_of_file(signature);
  }
  const std::string& secret_file() const { return secret_; }

 private:
  std::string secret_;
  std::string public_;
};

// A self-signed certificate for 127.0.0.1 made by openssl.
struct Certificate {
  // Both members are paths to PEM files, not their contents.
  std::string cert;
  std::string key;

  Certificate(const TempTree& tree, const std::string& name) : cert(tree.path(name + ".pem")), key(tree.path(name + "-key.pem")) {
    // -nodes leaves the key unencrypted, so the server can load it without a passphrase. The
    // address is also given as subjectAltName, because that is where TLS clients look for it when
    // they check the host.
    must_run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  }
};

// tests/update_server.py serving `root`, over TLS when given a certificate.
class UpdateServer {
 public:
  // Returns only once the server has made its port known, so url() can be used straight away.
  UpdateServer(const std::string& root, const Certificate* certificate) {
    // The port comes back through this file. A root that still holds one from an earlier server
    // could end the wait early with the wrong port, so give each server a fresh root.
    const std::string port_file = root + "/.port";
    std::vector<std::string> arguments{"python3", OVEK_TEST_UPDATE_SERVER, "--root", root, "--port-file", port_file};
    if (certificate != nullptr) arguments.insert(arguments.end(), {"--cert", certificate->cert, "--key", certificate->key});
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      freopen("/dev/null", "w", stderr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    // Waits up to 500 times 10 ms, about five seconds. If the file has not appeared by then,
    // read_text gives an empty string and std::stoi throws.
    for (int tries = 0; tries < 500 && !std::filesystem::exists(port_file); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    port_ = std::stoi(read_text(port_file));
    scheme_ = certificate != nullptr ? "https" : "http";
  }
  ~UpdateServer() {
    // SIGKILL cannot be ignored, and the waitpid after it collects the child, so the process is
    // gone when the destructor returns.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  // path is added directly after the port, so it has to start with a slash.
  std::string url(const std::string& path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string scheme_;
};

// Writes gzip-compressed tar archives entry by entry, including entries no
// honest package holds.
class TarWriter {
 public:
  explicit TarWriter(const std::string& file) : archive_(archive_write_new()) {
    archive_write_add_filter_gzip(archive_);
    // This format writes plain ustar headers and adds pax extensions only for entries that need
    // them.
    archive_write_set_format_pax_restricted(archive_);
    if (archive_write_open_filename(archive_, file.c_str()) != ARCHIVE_OK) throw std::runtime_error("cannot write " + file);
  }
  // The archive is complete only after close, so a writer must be closed or destroyed before its
  // file is read.
  ~TarWriter() { close(); }
  TarWriter(const TarWriter&) = delete;
  TarWriter& operator=(const TarWriter&) = delete;

  // Like the other entry methods, this passes the name on unchecked, which is how a test gets
  // absolute paths and ".." into an archive.
  TarWriter& file(const std::string& name, const std::string& content, int mode = 0644) {
    return add(name, AE_IFREG, mode, content, nullptr, nullptr);
  }
  TarWriter& folder(const std::string& name) { return add(name, AE_IFDIR, 0755, "", nullptr, nullptr); }
  TarWriter& symlink(const std::string& name, const std::string& target) {
    return add(name, AE_IFLNK, 0777, "", target.c_str(), nullptr);
  }
  TarWriter& hardlink(const std::string& name, const std::string& target) {
    // A tar hard link is an entry without data that names an earlier one; the target set in add is
    // what makes it a link.
    return add(name, AE_IFREG, 0644, "", nullptr, target.c_str());
  }
  TarWriter& fifo(const std::string& name) { return add(name, AE_IFIFO, 0644, "", nullptr, nullptr); }
  void close() {
    if (archive_ == nullptr) return;
    archive_write_close(archive_);
    archive_write_free(archive_);
    // The null pointer makes a second close do nothing, so an explicit close followed by the
    // destructor is fine.
    archive_ = nullptr;
  }

 private:
  TarWriter& add(const std::string& name, unsigned type, int mode, const std::string& content, const char* symlink,
                 const char* hardlink) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, type);
    archive_entry_set_perm(entry, static_cast<mode_t>(mode));
    // The size is part of the header, so it has to be set before the header is written, and the
    // data must follow after it.
    archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    if (symlink != nullptr) archive_entry_set_symlink(entry, symlink);
    if (hardlink != nullptr) archive_entry_set_hardlink(entry, hardlink);
    archive_write_header(archive_, entry);
    if (!content.empty()) archive_write_data(archive_, content.data(), content.size());
    archive_entry_free(entry);
    return *this;
  }

  archive* archive_;
};

// An installed application folder <root>/lib/ovek holding the probe program
// of the running version and an interface bundle.
struct InstalledApp {
  std::string folder;
  std::string program;

  explicit InstalledApp(const TempTree& tree)
      : folder(tree.folder("lib/ovek")), program(tree.path("lib/ovek/ovek")) {
    // copy_file keeps the permissions, so the copy can be run. It throws if the target exists, so
    // a tree can hold only one InstalledApp.
    std::filesystem::copy_file(OVEK_TEST_PROBE, program);
    tree.file("lib/ovek/browser/index.html", "old interface");
  }

  // Every file below the folder with its content, to show nothing changed.
  std::string snapshot() const {
    std::string listing;
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      entries.push_back(entry.path().string() + (entry.is_regular_file() ? ":" + std::to_string(entry.file_size()) : ""));
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) listing += entry + "\n";
    return listing + read_text(folder + "/browser/index.html");
  }

  // What the parent folder holds besides the application folder (left-overs of an update).
  std::vector<std::string> siblings() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder).parent_path())) {
      if (entry.path() != folder) names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

// A package of the next version: the probe built as that version and a new bundle.
inline void write_next_package(const std::string& file) {
  // The temporary writer lives until the end of the whole chain, and its destructor then finishes
  // the archive. The program is given mode 0755 because the default of 0644 would leave it without
  // the right to run.
  TarWriter(file)
      .folder("./")
      .file("./ovek", read_text(OVEK_TEST_PROBE_NEXT), 0755)
      .folder("./browser")
      .file("./browser/index.html", "new interface");
}

}  // namespace ovek::testing
