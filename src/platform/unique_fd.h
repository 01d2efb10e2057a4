// A file descriptor that is closed when it goes out of scope, so that no path can leave one open.
#pragma once

namespace enqx {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Take()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int Take();
    // Closes the descriptor, if any. errno is left as it was, so that a failure path can close
    // what it opened and still report why it failed.
    void Reset();
    // Closes the descriptor and reports whether the close succeeded (for a written file, a failed
    // close can mean lost data). True when there was none.
    bool Close();

  private:
    int fd_ = -1;
};

}  // namespace enqx
