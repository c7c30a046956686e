#pragma once

// A private X desktop for tests: Xvfb on a display number it picks itself, with the openbox window
// manager, and the programs a test starts on it. Every process it starts is ended when it goes away.

#include <string>
#include <vector>

#include <sys/types.h>

class XDesktop {
public:
    // Starts Xvfb with one screen of the given size and, unless told not to, openbox on it; throws
    // when either fails.
    XDesktop(int width, int height, bool windowManager = true);
    ~XDesktop();
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    // ":N", the display the desktop runs on.
    const std::string& Display() const { return display_; }
    // The home folder the programs run with (HOME; XDG_CONFIG_HOME is its "config" folder).
    const std::string& Home() const { return home_; }

    // Starts a program on the desktop, its output going to `log`; returns its process id. The
    // program is ended with the desktop unless Stop ended it before.
    pid_t Start(const std::vector<std::string>& arguments, const std::string& log = "/dev/null");
    // Ends a program Start started and waits for it.
    void Stop(pid_t process);
    // Whether a program Start started still runs.
    bool Running(pid_t process);

    // Runs a shell command against the desktop and returns its standard output; throws when it fails.
    std::string Run(const std::string& command) const;

    // Saves the whole screen as a PNG.
    void Screenshot(const std::string& path) const;

    // The id of the first top-level window whose name starts with `name` (0 when there is none).
    unsigned long FindWindow(const std::string& name) const;

private:
    void StartServer(int width, int height);
    void StopAll();

    std::string display_;
    std::string home_;  // a private home and configuration folder for the programs
    std::vector<pid_t> processes_;  // in the order they were started
};
