// How many connections a file is fetched over: it starts at one per mirror, doubles (up to the
// cap) while the total speed grows with each step, and gives a step back when it did not help,
// trying again after a while (the line or the mirrors may have changed). Doubling reaches the cap
// within a few seconds on a line that rewards it, since a file that is fetched too slowly at the
// start loses most of what more connections bring. Never above the cap, never below one.
#pragma once

namespace enqx {

class ConnectionCount {
  public:
    ConnectionCount(int start, int cap);

    int wanted() const { return wanted_; }
    // The total speed over the last sampling window (bytes per second, any unit as long as it
    // stays the same); returns the count wanted from now on.
    int Sample(double speed);

  private:
    // Speed must grow by this share for an added step to count as a gain.
    static constexpr double kGain = 0.10;
    // Windows to wait after a step was given back before trying another.
    static constexpr int kHoldWindows = 5;

    const int cap_;
    int wanted_;
    int added_ = 0;      // connections added by the last step; 0: none being judged
    double before_ = 0;  // speed before that step
    int hold_ = 0;
};

}  // namespace enqx
