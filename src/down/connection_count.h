// How many connections a file is fetched over: it starts at one per mirror, adds one while the
// total speed grows with each added, and gives the last one back when it did not help, trying
// again after a while (the line or the mirrors may have changed). Never above the cap, never
// below one.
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
    // Speed must grow by this share for an added connection to count as a gain.
    static constexpr double kGain = 0.10;
    // Windows to wait after a connection was given back before trying another.
    static constexpr int kHoldWindows = 5;

    const int cap_;
    int wanted_;
    double before_ = 0;  // speed before the last connection was added; 0: none added
    int hold_ = 0;
};

}  // namespace enqx
