/*
 * Gives workspace commands one way to report failure: a Result holds either the value or an error
 * string. The codes are the fixed first part of that string, and the fail functions wrap one, with
 * or without a detail, in a std::unexpected that converts to a Result of any value type. A caller
 * passes a failure on by moving the error into its own Result.
 */
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace ovek {

// A workspace command fails with one string: a bare code ("noWorkspace") or
// a code, ": " and a detail ("readFailed: <os error text>").
using Error = std::string;

// With T a std::string, value and error share one type: a plain returned string counts as success,
// so failures must go through std::unexpected.
template <typename T>
using Result = std::expected<T, Error>;

namespace error {
inline constexpr std::string_view kLockPoisoned = "lockPoisoned";
inline constexpr std::string_view kAbsoluteRequired = "absoluteRequired";
inline constexpr std::string_view kParentRef = "parentRef";
inline constexpr std::string_view kNoWorkspace = "noWorkspace";
inline constexpr std::string_view kOutside = "outside";
inline constexpr std::string_view kResolveFailed = "resolveFailed";
inline constexpr std::string_view kDangling = "dangling";
inline constexpr std::string_view kSaveDirInvalid = "saveDirInvalid";
inline constexpr std::string_view kFileNameInvalid = "fileNameInvalid";
inline constexpr std::string_view kIsDirectory = "isDirectory";
inline constexpr std::string_view kNotFound = "notFound";
inline constexpr std::string_view kUnsupported = "unsupported";
inline constexpr std::string_view kTooLarge = "tooLarge";
inline constexpr std::string_view kReadFailed = "readFailed";
inline constexpr std::string_view kWriteFailed = "writeFailed";
inline constexpr std::string_view kNotAFolder = "notAFolder";
inline constexpr std::string_view kFolderReadFailed = "folderReadFailed";
// A move answers this for ENOTEMPTY as well as EEXIST.
inline constexpr std::string_view kAlreadyExists = "alreadyExists";
inline constexpr std::string_view kCreateFailed = "createFailed";
inline constexpr std::string_view kMoveFailed = "moveFailed";
inline constexpr std::string_view kCopyFailed = "copyFailed";
inline constexpr std::string_view kDeleteFailed = "deleteFailed";
// A move or copy into its own source, or deleting the workspace folder itself.
inline constexpr std::string_view kInvalidTarget = "invalidTarget";
inline constexpr std::string_view kInvalidRegex = "invalidRegex";
inline constexpr std::string_view kNotUtf8 = "notUtf8";
inline constexpr std::string_view kInvalidGlob = "invalidGlob";
inline constexpr std::string_view kChangedOnDisk = "changedOnDisk";
inline constexpr std::string_view kBackupFailed = "backupFailed";
}  // namespace error

// Copies the code, so the view need not outlive the call.
inline std::unexpected<Error> fail(std::string_view code) { return std::unexpected(Error(code)); }

// An empty detail still leaves the separator, as in "deleteFailed: ".
inline std::unexpected<Error> fail(std::string_view code, std::string_view detail) {
  Error text(code);
  text.append(": ").append(detail);
  return std::unexpected(std::move(text));
}

// "readFailed: No such file or directory (os error 2)" for the current errno-style number.
std::unexpected<Error> fail_os(std::string_view code, int error_number);

}  // namespace ovek
