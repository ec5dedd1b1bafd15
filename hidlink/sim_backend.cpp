// Simulated adapter: the "bus" is one Unix-domain socket named by HIDLINK_SIM_SOCKET, behind
// which the simulator's adapter endpoint listens. Enumeration connects and reads the endpoint's
// hello: a connection that succeeds enumerates as one HID interface with the announced
// identifiers; no listener (or an endpoint of another user) means no interface. The endpoint
// closing the connection is the adapter being unplugged.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>

#include "hidlink/adapter_types.h"
#include "hidlink/hid_backend.h"
#include "hidlink/sim_protocol.h"

namespace marvolen::hidlink {

namespace {

using Clock = std::chrono::steady_clock;
namespace sp = simproto;

constexpr int kHelloTimeoutMs = 2000;
constexpr int kFeatureTimeoutMs = 1000;
constexpr const char* kPathPrefix = "sim:";

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for one packet; returns its size, 0 at end of connection, -1 on error, -2 on time-out
// or when wakeFd (an eventfd, -1 for none) has been signalled.
ssize_t ReceivePacket(int fd, std::uint8_t* buf, std::size_t size, int timeoutMs, int wakeFd = -1) {
  pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  int r;
  do {
    r = ::poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  if (r == 0 || (wakeFd >= 0 && p[1].revents != 0)) return -2;
  ssize_t n;
  do {
    n = ::recv(fd, buf, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

struct Hello {
  HidAttributes attributes;
  std::uint8_t inputLength = 0;
  std::uint8_t outputLength = 0;
  std::uint8_t featureLength = 0;
};

bool ParseHello(const std::uint8_t* m, ssize_t n, Hello* out) {
  if (n < static_cast<ssize_t>(sp::kHelloSize) || m[0] != sp::kHello || m[1] != sp::kVersion) return false;
  out->attributes.vendorId = sp::GetU16(m + 2);
  out->attributes.productId = sp::GetU16(m + 4);
  out->attributes.versionNumber = sp::GetU16(m + 6);
  out->inputLength = m[8];
  out->outputLength = m[9];
  out->featureLength = m[10];
  auto sane = [](std::uint8_t len) { return len >= 2 && len < sp::kMaxMessage; };
  return sane(out->inputLength) && sane(out->outputLength) && sane(out->featureLength);
}

class SimDevice : public HidDevice {
 public:
  SimDevice(int fd, const Hello& hello)
      : fd_(fd), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), hello_(hello) {}
  ~SimDevice() override {
    ::close(fd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
  }

  // The eventfd stays signalled: a read that starts after the wake returns at once as well.
  void Wake() override {
    if (wakeFd_ < 0) return;
    const std::uint64_t one = 1;
    ssize_t r;
    do {
      r = ::write(wakeFd_, &one, sizeof one);
    } while (r < 0 && errno == EINTR);
  }

  bool ReadAttributes(HidAttributes* out) override {
    pollfd p{fd_, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0) return false;
    *out = hello_.attributes;
    return true;
  }

  IoStatus WriteReport(const std::uint8_t* report, std::size_t length, int timeoutMs,
                       std::size_t* written) override {
    std::uint8_t m[sp::kMaxMessage];
    if (length + 1 > sizeof m) return IoStatus::kFailed;
    m[0] = sp::kOutputReport;
    std::memcpy(m + 1, report, length);
    IoStatus st = SendPacket(m, length + 1, timeoutMs);
    if (st == IoStatus::kCompleted) *written = length;
    return st;
  }

  IoStatus ReadReport(std::uint8_t* report, std::size_t length, int timeoutMs) override {
    std::lock_guard<std::mutex> lock(receiveMutex_);
    if (!queued_.empty()) {
      CopyReport(queued_.front(), report, length);
      queued_.pop_front();
      return IoStatus::kCompleted;
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      std::uint8_t m[sp::kMaxMessage];
      ssize_t n = ReceivePacket(fd_, m, sizeof m, RemainingMs(deadline), wakeFd_);
      if (n == -2) return IoStatus::kTimedOut;
      if (n <= 0) return IoStatus::kFailed;  // connection gone: the adapter was unplugged
      if (m[0] == sp::kInputReport) {
        CopyReport(Packet(m + 1, m + n), report, length);
        return IoStatus::kCompleted;
      }
      // Feature answers only come while a feature call waits; anything else is ignored.
    }
  }

  bool GetFeature(std::uint8_t* report, std::size_t length) override {
    std::uint8_t m[1] = {sp::kGetFeature};
    return FeatureRequest(m, 1, report, length);
  }

  bool SetFeature(const std::uint8_t* report, std::size_t length) override {
    std::uint8_t m[sp::kMaxMessage];
    if (length + 1 > sizeof m) return false;
    m[0] = sp::kSetFeature;
    std::memcpy(m + 1, report, length);
    return FeatureRequest(m, length + 1, nullptr, 0);
  }

  // The simulated adapter has no system queue of its own (the socket buffers the reports);
  // the count is kept so that the open sequence reads back what it set.
  bool GetNumInputBuffers(unsigned long* count) override {
    *count = inputBuffers_;
    return true;
  }
  bool SetNumInputBuffers(unsigned long count) override {
    if (count < 2 || count > 512) return false;
    inputBuffers_ = count;
    return true;
  }

 private:
  using Packet = std::deque<std::uint8_t>;

  static void CopyReport(const Packet& p, std::uint8_t* report, std::size_t length) {
    std::memset(report, 0, length);
    std::size_t n = p.size() < length ? p.size() : length;
    for (std::size_t i = 0; i < n; ++i) report[i] = p[i];
  }

  IoStatus SendPacket(const std::uint8_t* m, std::size_t n, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      ssize_t r = ::send(fd_, m, n, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (r == static_cast<ssize_t>(n)) return IoStatus::kCompleted;
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{fd_, POLLOUT, 0};
        int left = RemainingMs(deadline);
        if (left == 0 || ::poll(&p, 1, left) == 0) return IoStatus::kTimedOut;
        continue;
      }
      return IoStatus::kFailed;
    }
  }

  // Sends a feature request and waits for its answer; input reports arriving meanwhile are
  // kept for the reader.
  bool FeatureRequest(const std::uint8_t* m, std::size_t n, std::uint8_t* report, std::size_t length) {
    std::lock_guard<std::mutex> lock(receiveMutex_);
    if (SendPacket(m, n, kFeatureTimeoutMs) != IoStatus::kCompleted) return false;
    auto deadline = Clock::now() + std::chrono::milliseconds(kFeatureTimeoutMs);
    for (;;) {
      std::uint8_t a[sp::kMaxMessage];
      ssize_t got = ReceivePacket(fd_, a, sizeof a, RemainingMs(deadline));
      if (got <= 0) return false;
      if (a[0] == sp::kInputReport) {
        if (queued_.size() < 4096) queued_.emplace_back(a + 1, a + got);
        continue;
      }
      if (a[0] == sp::kFeatureError) return false;
      if (a[0] == sp::kFeature) {
        if (report != nullptr) CopyReport(Packet(a + 1, a + got), report, length);
        return true;
      }
    }
  }

  const int fd_;
  const int wakeFd_;
  const Hello hello_;
  std::mutex receiveMutex_;
  std::deque<Packet> queued_;
  unsigned long inputBuffers_ = 32;
};

class SimBackend : public HidBackend {
 public:
  explicit SimBackend(std::string socketPath) : socketPath_(std::move(socketPath)) {}
  ~SimBackend() override { DropPending(); }

  bool Enumerate(std::vector<std::string>* paths, int* error) override {
    *error = 0;
    paths->clear();
    DropPending();
    int fd = Connect();
    if (fd < 0) return true;  // nothing listening: no adapter on the bus
    std::uint8_t m[sp::kMaxMessage];
    ssize_t n = ReceivePacket(fd, m, sizeof m, kHelloTimeoutMs);
    if (!ParseHello(m, n, &pendingHello_)) {
      ::close(fd);
      return true;
    }
    pendingFd_ = fd;
    paths->push_back(kPathPrefix + socketPath_);
    return true;
  }

  std::unique_ptr<HidDevice> Open(const std::string& path) override {
    if (pendingFd_ < 0 || path != kPathPrefix + socketPath_) return nullptr;
    int fd = pendingFd_;
    pendingFd_ = -1;
    return std::make_unique<SimDevice>(fd, pendingHello_);
  }

 private:
  int Connect() const {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath_.empty() || socketPath_.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    // Only an endpoint run by this same user may pose as the adapter.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void DropPending() {
    if (pendingFd_ >= 0) ::close(pendingFd_);
    pendingFd_ = -1;
  }

  const std::string socketPath_;
  int pendingFd_ = -1;
  Hello pendingHello_;
};

}  // namespace

std::unique_ptr<HidBackend> MakeSimBackend(const std::string& socketPath) {
  return std::make_unique<SimBackend>(socketPath);
}

std::unique_ptr<HidDevice> OpenSimDeviceOnSocket(int fd, const std::uint8_t* hello, std::size_t n) {
  Hello parsed;
  if (!ParseHello(hello, static_cast<ssize_t>(n), &parsed)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<SimDevice>(fd, parsed);
}

}  // namespace marvolen::hidlink
