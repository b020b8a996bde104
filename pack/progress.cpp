// The progress line that long work shows on a terminal.
#include "progress.h"

#include <cstdio>

namespace {

// The line stays hidden for the first second, so work that ends sooner prints nothing; after that
// it is redrawn at most once per 200 ms.
constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

// Sizes of 1 GiB and more get GiB with two decimals, smaller ones MiB with one: 1,610,612,736
// bytes gives "1.50 GiB", 524,288 gives "0.5 MiB".
std::string Size(double bytes) {
    char text[32];
    if (bytes >= 1024.0 * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.2f GiB", bytes / (1024.0 * 1024 * 1024));
    else
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024));
    return text;
}

} // namespace

Progress::Progress(std::string verb, uint64_t total, bool shown)
    : verb_(std::move(verb)), total_(total), shown_(shown), start_(Clock::now()), last_(start_) {}

// A line left on screen is ended here, so later output starts on a line of its own; Finish clears
// drawn_, so this never adds a second newline.
Progress::~Progress() {
    if (drawn_)
        std::fputc('\n', stderr);
}

void Progress::Advance(uint64_t bytes) {
    done_ += bytes;
    if (!shown_)
        return;
    Clock::time_point now = Clock::now();
    // Bytes are counted above even when nothing is shown; the first draw waits out kQuietStart,
    // and later draws come only kRedrawEvery after the last one.
    if (now - start_ < kQuietStart || (drawn_ && now - last_ < kRedrawEvery))
        return;
    last_ = now;
    Show();
}

void Progress::Show() {
    double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    // An empty total counts as done, which also avoids dividing by zero; 3 MiB done of 8 MiB gives
    // 37 by integer division.
    int percent = total_ == 0 ? 100 : (int)(done_ * 100 / total_);
    // blanks at the end cover what a longer line before left
    std::fprintf(stderr, "\rsxe-pack: %s %s of %s (%d%%), %s/s    ", verb_.c_str(),
                 Size((double)done_).c_str(), Size((double)total_).c_str(), percent,
                 Size(seconds > 0 ? done_ / seconds : 0).c_str());
    std::fflush(stderr);
    drawn_ = true;
}

// Draws once more so the final count and rate show, then ends the line; does nothing when the line
// never appeared.
void Progress::Finish() {
    if (!drawn_)
        return;
    Show();
    std::fputc('\n', stderr);
    drawn_ = false;
}
