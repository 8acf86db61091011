#pragma once

namespace ovek::shell {

// Whether the machine has a GPU render node; without one, GL is Mesa's
// software renderer.
bool has_render_node();

// Leaves this process without EGL drivers, so that the software GL driver
// (and the compiler it links, ≈ 50 MiB) is never loaded here. Call before any
// thread starts; processes started later still find the drivers.
void keep_gl_drivers_out();

}  // namespace ovek::shell
