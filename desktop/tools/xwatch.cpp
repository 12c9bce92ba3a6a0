// Watches and drives an X display for the desktop tests and benchmarks.
//
//   xwatch watch TITLE SECONDS [FIRST.ppm]
//     waits for a top-level window named TITLE to map and prints, with the wall
//     clock in microseconds: "map T", then "first T N" for the first frame the
//     window shows (N: pixels that differ from its commonest colour; a blank
//     window has none), then "paint T N" once a frame shows content. With
//     FIRST.ppm the first frame is kept as an image. Exit 0 on "paint", 1 on
//     the time limit.
//   xwatch keys KEY...
//     presses keys through XTest: a keysym name ("Tab", "Return"), a
//     combination ("ctrl+k") or "text:abc" typed character by character.
//   xwatch click X Y
//     a primary click at a point of the screen.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A frame with fewer differing pixels than this is an empty box: the page's
// text, pictures and controls cover far more.
constexpr long kContentPixels = 400;
constexpr int kPollMs = 25;

long long now_us() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

std::string window_name(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data) {
    out.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return out;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

struct Frame {
  int width = 0, height = 0;
  std::vector<unsigned long> pixels;
};

// What of the window is on the screen now; empty when nothing is.
Frame grab(Display* d, Window w) {
  Frame f;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return f;
  int rx, ry;
  Window child;
  XTranslateCoordinates(d, w, a.root, 0, 0, &rx, &ry, &child);
  int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  int x0 = rx < 0 ? -rx : 0, y0 = ry < 0 ? -ry : 0;
  int x1 = std::min(a.width, sw - rx), y1 = std::min(a.height, sh - ry);
  if (x1 <= x0 || y1 <= y0) return f;
  XImage* img = XGetImage(d, w, x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
  if (!img) return f;
  f.width = x1 - x0;
  f.height = y1 - y0;
  f.pixels.resize(std::size_t(f.width) * f.height);
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) f.pixels[std::size_t(y) * f.width + x] = XGetPixel(img, x, y) & 0xffffff;
  XDestroyImage(img);
  return f;
}

long differing(const Frame& f) {
  if (f.pixels.empty()) return 0;
  std::map<unsigned long, long> seen;
  for (std::size_t i = 0; i < f.pixels.size(); i += 61) ++seen[f.pixels[i]];
  unsigned long common = 0;
  long best = -1;
  for (auto [p, n] : seen)
    if (n > best) best = n, common = p;
  long n = 0;
  for (unsigned long p : f.pixels) n += p != common;
  return n;
}

void save_ppm(const Frame& f, const char* path) {
  FILE* out = std::fopen(path, "wb");
  if (!out) return;
  std::fprintf(out, "P6\n%d %d\n255\n", f.width, f.height);
  for (unsigned long p : f.pixels) {
    unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                            static_cast<unsigned char>(p)};
    std::fwrite(rgb, 1, 3, out);
  }
  std::fclose(out);
}

int watch(Display* d, const std::string& title, double seconds, const char* first_path) {
  int damage_event, damage_error;
  if (!XDamageQueryExtension(d, &damage_event, &damage_error)) {
    std::fprintf(stderr, "xwatch: no DAMAGE extension\n");
    return 2;
  }
  Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);
  std::printf("ready %lld\n", now_us());
  std::fflush(stdout);

  long long deadline = now_us() + static_cast<long long>(seconds * 1e6);
  Window target = 0;
  bool first_seen = false;
  auto look = [&]() -> bool {  // true once the page shows
    Frame f = grab(d, target);
    if (f.pixels.empty()) return false;
    long n = differing(f);
    long long t = now_us();
    if (!first_seen) {
      first_seen = true;
      std::printf("first %lld %ld\n", t, n);
      if (first_path) save_ppm(f, first_path);
    }
    if (n < kContentPixels) return false;
    std::printf("paint %lld %ld\n", t, n);
    return true;
  };
  int fd = ConnectionNumber(d);
  while (now_us() < deadline) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (!target && e.type == MapNotify && e.xmap.event == root && window_name(d, e.xmap.window) == title) {
        target = e.xmap.window;
        std::printf("map %lld\n", now_us());
        XDamageCreate(d, target, XDamageReportNonEmpty);
      } else if (target && e.type == damage_event + XDamageNotify) {
        XDamageSubtract(d, reinterpret_cast<XDamageNotifyEvent*>(&e)->damage, None, None);
        if (look()) return 0;
      }
    }
    std::fflush(stdout);
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, kPollMs);
    // Some drawing paths report no damage; look now and then as well.
    if (target && !XPending(d) && look()) return 0;
  }
  std::fflush(stdout);
  return 1;
}

bool press_combo(Display* d, const std::string& combo) {
  std::vector<KeyCode> codes;
  std::size_t start = 0;
  while (start <= combo.size()) {
    std::size_t plus = combo.find('+', start);
    if (plus == start) plus = combo.find('+', start + 1);  // "+" itself
    std::string name = combo.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (name == "ctrl")
      name = "Control_L";
    else if (name == "shift")
      name = "Shift_L";
    else if (name == "alt")
      name = "Alt_L";
    KeySym sym = XStringToKeysym(name.c_str());
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) {
      std::fprintf(stderr, "xwatch: unknown key %s\n", name.c_str());
      return false;
    }
    codes.push_back(code);
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  for (KeyCode c : codes) XTestFakeKeyEvent(d, c, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
  XSync(d, False);
  return true;
}

bool type_text(Display* d, const std::string& text) {
  for (char ch : text) {
    char name[2] = {ch, 0};
    KeySym sym = XStringToKeysym(name);
    if (sym == NoSymbol) sym = static_cast<unsigned char>(ch);
    KeyCode code = XKeysymToKeycode(d, sym);
    if (!code) return false;
    bool shift = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
    KeyCode shift_code = XKeysymToKeycode(d, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(d, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, shift_code, False, CurrentTime);
    XSync(d, False);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: xwatch watch TITLE SECONDS [FIRST.ppm] | keys KEY... | click X Y\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "xwatch: cannot open display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  std::string mode = argv[1];
  if (mode == "watch" && argc >= 4) return watch(d, argv[2], std::atof(argv[3]), argc > 4 ? argv[4] : nullptr);
  if (mode == "keys") {
    for (int i = 2; i < argc; ++i) {
      std::string k = argv[i];
      bool ok = k.starts_with("text:") ? type_text(d, k.substr(5)) : press_combo(d, k);
      if (!ok) return 1;
    }
    return 0;
  }
  if (mode == "click" && argc == 4) {
    XTestFakeMotionEvent(d, -1, std::atoi(argv[2]), std::atoi(argv[3]), CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    return 0;
  }
  std::fprintf(stderr, "xwatch: bad arguments\n");
  return 2;
}
