// The progress line that long work shows on a terminal: bytes done, of the total, and the rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class Progress {
  public:
    // shown: whether a person watches standard error (a terminal, and no --quiet). The line
    // appears only once the work has lasted about a second.
    Progress(std::string verb, uint64_t total, bool shown);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void Advance(uint64_t bytes);
    // Ends the line, when one was shown.
    void Finish();

  private:
    void Show();
    using Clock = std::chrono::steady_clock;
    std::string verb_;
    uint64_t total_, done_ = 0;
    bool shown_, drawn_ = false;
    Clock::time_point start_, last_;
};
