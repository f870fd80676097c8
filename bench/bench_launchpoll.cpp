// Times a program from its exec until its window shows a picture, looked at from
// outside through the X server, so that any program can be timed the same way.
//
//   bench_launchpoll [--drawn] [--kill] [--hold SECONDS] [--shot FILE.ppm] [--log FILE] [--timeout SECONDS] COMMAND [ARG...]
//
// The window is the first viewable top-level window wider than 200 pixels whose
// _NET_WM_PID is the started process or one it started. Three rows across its middle are read from the
// screen every 2 ms. A picture: at least half of those pixels bright and strongly
// coloured (what a colour-bar test pattern gives; no window chrome is). With
// --drawn: at least half of them not black (the first frame of a window whose
// background is drawn, where X left black). Prints "ms N"; with --hold, waits that
// long and prints the process's resident memory and how much of it the GL driver's
// mapped code takes. With --kill the program is killed (SIGKILL) at once, so that a
// whole-process timer counts its way to the picture and not its ending. The program gets the moment of its start (the steady clock's
// nanoseconds) in ZM_LAUNCH_T0_NS, for a trace of its own. What the program prints goes to --log's FILE (appended) or
// nowhere. The process then gets SIGTERM (SIGKILL 5 s later).
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Options
{
    bool drawn = false;
    bool kill = false;
    double holdSeconds = -1;
    double timeoutSeconds = 30;
    std::string shot;
    std::string log = "/dev/null";
    std::vector<char *> command;
};

struct Area
{
    int x = 0, y = 0, width = 0, height = 0;
};

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

std::optional<uint32_t> windowPid(xcb_connection_t *c, xcb_window_t w, xcb_atom_t pidAtom)
{
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<uint32_t> pid;
    if (reply && xcb_get_property_value_length(reply) >= 4)
        pid = *static_cast<uint32_t *>(xcb_get_property_value(reply));
    std::free(reply);
    return pid;
}

// Whether `pid` is `ancestor` or runs under it (a program started through a wrapper
// such as perf or strace).
bool descends(pid_t pid, pid_t ancestor)
{
    for (int depth = 0; pid > 1 && depth < 8; ++depth) {
        if (pid == ancestor)
            return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t end = text.rfind(')');
        if (end == std::string::npos || std::sscanf(text.c_str() + end + 2, "%*c %d", &pid) != 1)
            return false;
    }
    return false;
}

// The process's top-level window, searched down to the window manager's frames' clients.
std::optional<xcb_window_t> findWindow(xcb_connection_t *c, xcb_window_t parent, pid_t pid, xcb_atom_t pidAtom, int depth)
{
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
    if (!tree)
        return std::nullopt;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    std::optional<xcb_window_t> found;
    for (int i = count - 1; i >= 0 && !found; --i) {
        const xcb_window_t w = children[i];
        const std::optional<uint32_t> owner = windowPid(c, w, pidAtom);
        if (owner && descends(pid_t(*owner), pid)) {
            xcb_get_window_attributes_reply_t *attributes =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
            xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
            if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE && geometry->width > 200)
                found = w;
            std::free(attributes);
            std::free(geometry);
        } else if (depth > 0) {
            found = findWindow(c, w, pid, pidAtom, depth - 1);
        }
    }
    std::free(tree);
    return found;
}

std::optional<Area> screenArea(xcb_connection_t *c, xcb_window_t w, xcb_window_t root)
{
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (!geometry)
        return std::nullopt;
    xcb_translate_coordinates_reply_t *at =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
    std::optional<Area> area;
    if (at)
        area = Area {at->dst_x, at->dst_y, geometry->width, geometry->height};
    std::free(at);
    std::free(geometry);
    return area;
}

// 32-bit pixels as the X server keeps them (blue, green, red, pad on this machine).
std::vector<uint8_t> grab(xcb_connection_t *c, xcb_window_t root, const Area &a)
{
    xcb_get_image_reply_t *image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(a.x), int16_t(a.y), uint16_t(a.width), uint16_t(a.height), ~0u),
        nullptr);
    std::vector<uint8_t> pixels;
    if (image) {
        const uint8_t *data = xcb_get_image_data(image);
        pixels.assign(data, data + xcb_get_image_data_length(image));
    }
    std::free(image);
    return pixels;
}

Area clipped(Area a, const xcb_screen_t *screen)
{
    const int right = std::min(a.x + a.width, int(screen->width_in_pixels));
    const int bottom = std::min(a.y + a.height, int(screen->height_in_pixels));
    a.x = std::max(a.x, 0);
    a.y = std::max(a.y, 0);
    a.width = std::max(right - a.x, 0);
    a.height = std::max(bottom - a.y, 0);
    return a;
}

bool counts(const uint8_t *p, bool drawn)
{
    const int hi = std::max({p[0], p[1], p[2]});
    const int lo = std::min({p[0], p[1], p[2]});
    return drawn ? hi >= 24 : hi >= 128 && hi - lo >= 96;
}

// Whether three rows across the window's middle show what we wait for.
bool shows(xcb_connection_t *c, const xcb_screen_t *screen, const Area &window, bool drawn)
{
    int hits = 0, total = 0;
    for (const double fraction : {0.35, 0.5, 0.65}) {
        const Area row = clipped({window.x + window.width / 5, window.y + int(window.height * fraction), window.width * 3 / 5, 1}, screen);
        if (row.width == 0 || row.height == 0)
            continue;
        const std::vector<uint8_t> pixels = grab(c, screen->root, row);
        for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
            ++total;
            hits += counts(&pixels[i], drawn);
        }
    }
    return total > 0 && hits * 2 >= total;
}

void writeShot(xcb_connection_t *c, const xcb_screen_t *screen, const Area &window, const std::string &path)
{
    const Area a = clipped(window, screen);
    const std::vector<uint8_t> pixels = grab(c, screen->root, a);
    if (pixels.size() < size_t(a.width) * a.height * 4)
        return;
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << a.width << ' ' << a.height << "\n255\n";
    for (size_t i = 0; i < size_t(a.width) * a.height; ++i) {
        const char rgb[3] = {char(pixels[i * 4 + 2]), char(pixels[i * 4 + 1]), char(pixels[i * 4])};
        out.write(rgb, 3);
    }
}

// Resident memory of the process, and the part of it that is the GL driver's mapped
// code (Mesa's llvmpipe, LLVM, the GL dispatch libraries), from /proc/PID/smaps.
void memoryReport(pid_t pid)
{
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string line, mapping;
    long total = 0, driver = 0, anonymous = 0;
    auto isDriver = [](const std::string &name) {
        for (const char *part : {"libLLVM", "swrast_dri", "_dri.so", "libgallium", "libGLX_mesa", "libglapi", "libEGL_mesa",
                                 "libGLX.so", "libGL.so", "libEGL.so", "libOpenGL", "libGLdispatch", "libgbm", "libdrm"})
            if (name.find(part) != std::string::npos)
                return true;
        return false;
    };
    while (std::getline(smaps, line)) {
        const std::string first = line.substr(0, line.find(' '));
        if (!first.empty() && first.back() != ':') {  // a mapping's header line
            std::istringstream fields(line);
            std::string skip;
            for (int i = 0; i < 5; ++i)
                fields >> skip;
            std::getline(fields, mapping);
            mapping.erase(0, mapping.find_first_not_of(' '));
            continue;
        }
        long kb = 0;
        if (std::sscanf(line.c_str(), "Rss: %ld kB", &kb) == 1) {
            total += kb;
            if (isDriver(mapping))
                driver += kb;
        } else if (std::sscanf(line.c_str(), "Anonymous: %ld kB", &kb) == 1) {
            anonymous += kb;
        }
    }
    std::printf("rss-mb %.1f\ngl-driver-code-mb %.1f\nanonymous-mb %.1f\n", total / 1024.0, driver / 1024.0,
                anonymous / 1024.0);
}

void stop(pid_t pid, bool at_once)
{
    kill(pid, at_once ? SIGKILL : SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::optional<Options> parse(int argc, char **argv)
{
    Options o;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string arg = argv[i];
        if (arg == "--drawn")
            o.drawn = true;
        else if (arg == "--kill")
            o.kill = true;
        else if (arg == "--hold" && i + 1 < argc)
            o.holdSeconds = std::atof(argv[++i]);
        else if (arg == "--timeout" && i + 1 < argc)
            o.timeoutSeconds = std::atof(argv[++i]);
        else if (arg == "--shot" && i + 1 < argc)
            o.shot = argv[++i];
        else if (arg == "--log" && i + 1 < argc)
            o.log = argv[++i];
        else
            return std::nullopt;
    }
    for (; i < argc; ++i)
        o.command.push_back(argv[i]);
    if (o.command.empty())
        return std::nullopt;
    o.command.push_back(nullptr);
    return o;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: %s [--drawn] [--kill] [--hold SECONDS] [--shot FILE.ppm] [--log FILE] [--timeout SECONDS] COMMAND [ARG...]\n",
                     argv[0]);
        return 2;
    }
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");

    const Clock::time_point start = Clock::now();
    const std::string startNs = std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("ZM_LAUNCH_T0_NS", startNs.c_str(), 1);
        const int out = open(options->log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execvp(options->command[0], options->command.data());
        _exit(127);
    }
    const Clock::time_point deadline = start + std::chrono::milliseconds(long(options->timeoutSeconds * 1000));
    std::optional<xcb_window_t> window;
    std::optional<double> ms;
    Area area;
    while (Clock::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "the program ended before its window showed\n");
            return 1;
        }
        if (!window)
            window = findWindow(c, screen->root, pid, pidAtom, 2);
        if (window) {
            const std::optional<Area> at = screenArea(c, *window, screen->root);
            if (at && shows(c, screen, *at, options->drawn)) {
                ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                area = *at;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    int code = 0;
    if (ms) {
        std::printf("ms %.1f\n", *ms);
        std::fflush(stdout);
        if (!options->shot.empty())
            writeShot(c, screen, area, options->shot);
        if (options->holdSeconds >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(long(options->holdSeconds * 1000)));
            memoryReport(pid);
        }
    } else {
        std::fprintf(stderr, "no %s within %.0f s\n", options->drawn ? "drawn window" : "picture", options->timeoutSeconds);
        code = 1;
    }
    std::fflush(stdout);
    stop(pid, options->kill);
    xcb_disconnect(c);
    return code;
}
