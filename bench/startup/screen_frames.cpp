// Watches the whole screen of an X server for the start-up benchmark: until SIGUSR1, the screen is
// grabbed at most every 10 ms after the server reports damage on the root window (its inferiors
// included), and each frame that differs from the one before is written as a grey PGM into the
// folder given, printed as
//   frame <epoch ms> <path> <x> <y> <width> <height>
// with the time taken just before the grab was asked for and the box of the pixels that changed
// (a compositing view may report its whole area damaged for a caret's blink). Ends on SIGTERM or
// SIGINT.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t grabbing_stopped = 0;

std::int64_t epoch_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// Luma of a 32-bit TrueColor screen, the only kind Xvfb -screen WxHx24 gives.
std::vector<std::uint8_t> grey_of(const XImage& image) {
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image.data + static_cast<std::ptrdiff_t>(y) * image.bytes_per_line);
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t pixel = row[x];
      const std::uint32_t red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
      grey[static_cast<std::size_t>(y) * image.width + x] = static_cast<std::uint8_t>((77 * red + 150 * green + 29 * blue) >> 8);
    }
  }
  return grey;
}

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

// The smallest box holding every pixel that differs between two frames of the same size.
Box changed_box(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after, int width, int height) {
  if (before.size() != after.size()) return {0, 0, width, height};
  int left = width, top = height, right = -1, bottom = -1;
  for (int y = 0; y < height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      if (before[row + x] == after[row + x]) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = y;
    }
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

bool write_pgm(const std::string& path, int width, int height, const std::vector<std::uint8_t>& grey) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) return false;
  std::fprintf(file.get(), "P5\n%d %d\n255\n", width, height);
  return std::fwrite(grey.data(), 1, grey.size(), file.get()) == grey.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "screen_frames: cannot open the display\n");
    return 1;
  }
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(display.get(), &damage_event, &damage_error)) {
    std::fprintf(stderr, "screen_frames: the X server has no DAMAGE extension\n");
    return 1;
  }
  std::signal(SIGTERM, [](int) { stop_requested = 1; });
  std::signal(SIGINT, [](int) { stop_requested = 1; });
  std::signal(SIGUSR1, [](int) { grabbing_stopped = 1; });
  // The signals arrive only while waiting for the server: one that came between the loop's test
  // and the wait would otherwise leave it waiting for ever.
  sigset_t handled;
  sigset_t while_waiting;
  sigemptyset(&handled);
  for (const int number : {SIGTERM, SIGINT, SIGUSR1}) sigaddset(&handled, number);
  sigprocmask(SIG_BLOCK, &handled, &while_waiting);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  const Window root = DefaultRootWindow(display.get());
  XWindowAttributes attributes;
  XGetWindowAttributes(display.get(), root, &attributes);
  const Damage damage = XDamageCreate(display.get(), root, XDamageReportRawRectangles);
  XSync(display.get(), False);

  constexpr std::int64_t grab_interval_ms = 10;
  std::vector<std::uint8_t> previous;
  std::int64_t last_grab = 0;
  bool dirty = true;  // the screen as it is before the first damage is a frame too
  std::puts("ready");
  while (!stop_requested) {
    while (XPending(display.get()) > 0) {
      XEvent event;
      XNextEvent(display.get(), &event);
      if (event.type != damage_event + XDamageNotify) continue;
      dirty = true;
    }
    int wait_ms = -1;
    if (dirty && !grabbing_stopped) {
      const std::int64_t now = epoch_ms();
      if (now - last_grab >= grab_interval_ms) {
        last_grab = now;
        dirty = false;
        std::unique_ptr<XImage, ImageDestroyer> image(
            XGetImage(display.get(), root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap));
        if (!image || image->bits_per_pixel != 32) {
          std::fprintf(stderr, "screen_frames: cannot grab the screen as 32-bit pixels\n");
          return 1;
        }
        auto grey = grey_of(*image);
        if (grey != previous) {
          const std::string path = folder + "/" + std::to_string(now) + ".pgm";
          if (!write_pgm(path, image->width, image->height, grey)) {
            std::fprintf(stderr, "screen_frames: cannot write %s\n", path.c_str());
            return 1;
          }
          const Box box = changed_box(previous, grey, image->width, image->height);
          std::printf("frame %lld %s %d %d %d %d\n", static_cast<long long>(now), path.c_str(), box.x, box.y, box.width,
                      box.height);
          previous = std::move(grey);
        }
        continue;
      }
      wait_ms = static_cast<int>(grab_interval_ms - (now - last_grab));
    }
    pollfd connection{.fd = ConnectionNumber(display.get()), .events = POLLIN, .revents = 0};
    const timespec timeout{.tv_sec = 0, .tv_nsec = static_cast<long>(wait_ms) * 1'000'000};
    ppoll(&connection, 1, wait_ms < 0 ? nullptr : &timeout, &while_waiting);
  }
  XDamageDestroy(display.get(), damage);
  return 0;
}
