/*
 * Runs a table of addresses through is_outside_address, which accepts http and https addresses
 * that name a host, and mailto addresses, and refuses the other schemes, relative names, blanks
 * and embedded NULs listed.
 */
#include <string>

#include <gtest/gtest.h>

#include "shell/outside_address.h"

namespace ovek::shell {
namespace {

using namespace std::string_literals;

TEST(OutsideAddress, OnlyWebAddressesWithAHostAndMailAddressesLeaveTheApp) {
  // The address is a std::string so that the last row keeps the bytes after its NUL; as a C string
  // it would end there and look like an ordinary https address.
  const struct {
    std::string address;
    bool outside;
  } cases[] = {
      {"https://example.com/a?b=c#d", true},
      {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"mailto:someone@example.com?subject=Hi", true},
      {"https:///no-host", false},
      {"https:relative", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)//https://example.com", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"ovek-app://localhost/index.html", false},
      {"smb://server/share", false},
      {"notes/other.md", false},
      {"/etc/passwd", false},
      {"", false},
      {"https://exa mple.com", false},
      {"https://example.com/\0file:///etc"s, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_outside_address(c.address), c.outside) << c.address;
}

}  // namespace
}  // namespace ovek::shell
