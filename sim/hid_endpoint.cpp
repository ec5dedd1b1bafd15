/*
 * Plays the device side of a HID adapter on a Unix socket, so that a host program can open it,
 * exchange reports with it and see it unplugged. One thread polls the listener, the connection and
 * a wake pipe; it greets a new host, hands the bytes of output reports to the sink and answers
 * feature requests. SendToHost goes the other way from any thread, cutting bytes into input
 * reports. mutex_ guards the shared state. Unplug and Replug leave a numbered request, wake the
 * thread and wait until it is applied, so Start has to come first.
 */
#include "sim/hid_endpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hidlink/adapter_types.h"
#include "hidlink/sim_protocol.h"

namespace marvolen {

namespace {

namespace sp = hidlink::simproto;
using Clock = std::chrono::steady_clock;

// The limit for one whole message, however many attempts it takes.
constexpr int kSendTimeoutMs = 2000;
// Data bytes in one type B input report, after its report number and its count byte.
constexpr std::size_t kTypeBInputData = 7;

const hidlink::AdapterType& TypeOf(HidAdapterKind kind) {
  return kind == HidAdapterKind::A ? hidlink::kAdapterTypeA : hidlink::kAdapterTypeB;
}

bool MakeAddress(const std::string& path, sockaddr_un* addr) {
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  // The path must leave space for its closing zero, hence >=: with the 108 bytes of Linux, 107
  // characters are the longest path. The copy below takes size() + 1 bytes for the same reason.
  if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The kernel supplies the peer's user, so the host cannot state another one. If it cannot be read,
// the answer is no.
bool SamePeerUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

}  // namespace

HidAdapterEndpoint::HidAdapterEndpoint(std::string socketPath, HidAdapterKind kind)
    : socketPath_(std::move(socketPath)), kind_(kind) {
  const hidlink::AdapterType& type = TypeOf(kind_);
  // The type sets the length once; HandleMessage refuses a set request of any other length, so it
  // stays the same.
  feature_.assign(type.featureReportLength, 0);
  if (kind_ == HidAdapterKind::B) {
    // Power-on line settings of the adapter: 9600 baud, configuration 3.
    const std::uint8_t initial[6] = {0x00, 0x80, 0x25, 0x00, 0x00, 0x03};
    // Bytes 1 to 4 hold the rate, low byte first: 0x80 + 0x25 * 256 = 9600. Byte 5 is the
    // configuration. HandleMessage reads the same places.
    std::copy(initial, initial + 6, feature_.begin());
  }
}

HidAdapterEndpoint::~HidAdapterEndpoint() { Stop(); }

bool HidAdapterEndpoint::Start(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable()) return true;
  // Non-blocking at both ends: the thread can read until the pipe is empty without hanging, and
  // Wake cannot hang on a full one.
  if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (error) *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  stopping_ = false;
  // Set again here, so an endpoint stopped while unplugged comes back plugged.
  wantPlugged_ = true;
  // Done on the caller's thread before the worker exists, so that a failure can be returned from
  // here.
  if (!Listen(error)) {
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
    wakeFds_[0] = wakeFds_[1] = -1;
    return false;
  }
  thread_ = std::thread(&HidAdapterEndpoint::Run, this);
  return true;
}

// Must not be called from the serial sink: the sink runs on the worker thread, which would then
// join itself.
void HidAdapterEndpoint::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return;
    stopping_ = true;
  }
  // poll waits without a limit, so the flag alone would not be noticed. The mutex is released by
  // now because both Wake and the worker need it.
  Wake();
  thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  CloseConnection();
  CloseListener();
  ::close(wakeFds_[0]);
  ::close(wakeFds_[1]);
  wakeFds_[0] = wakeFds_[1] = -1;
  // Releases callers still waiting in Unplug or Replug; their condition also ends on stopping_.
  changed_.notify_all();
}

// Called with mutex_ held, by Start before the thread runs and by the thread afterwards. A
// listener that is already open counts as success.
bool HidAdapterEndpoint::Listen(std::string* error) {
  if (listenFd_ >= 0) return true;
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    // Kept as well as returned, because the worker passes no error pointer and Replug reads the
    // reason from here.
    listenError_ = what;
    return false;
  };
  sockaddr_un addr;
  if (!MakeAddress(socketPath_, &addr)) return fail("socket path empty or too long: " + socketPath_);

  struct stat st{};
  // lstat does not follow a symbolic link, so a link at this path is refused as not being a
  // socket.
  if (::lstat(socketPath_.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return fail("path exists and is not a socket: " + socketPath_);
    // A socket file left by an endpoint that is gone is removed; a live one is left alone.
    int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) ::close(probe);
    if (live) return fail("another endpoint listens on " + socketPath_);
    ::unlink(socketPath_.c_str());
  }

  // SEQPACKET keeps message borders: one recv gives one whole message, so no length field is
  // needed.
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(std::string("socket: ") + std::strerror(errno));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    // The text is made before the close, which may change errno.
    std::string what = std::string("cannot listen on ") + socketPath_ + ": " + std::strerror(errno);
    ::close(fd);
    return fail(what);
  }
  ::chmod(socketPath_.c_str(), 0600);
  listenFd_ = fd;
  listenError_.clear();
  return true;
}

// Called with mutex_ held, and only by the worker or after it has ended. That is why the worker
// can go on using its copy of the descriptor after releasing the mutex.
void HidAdapterEndpoint::CloseConnection() {
  if (connFd_ >= 0) ::close(connFd_);
  connFd_ = -1;
}

// Removing the socket file as well makes the adapter vanish from its path, as an unplugged one
// would. Same conditions as CloseConnection.
void HidAdapterEndpoint::CloseListener() {
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(socketPath_.c_str());
  }
  listenFd_ = -1;
}

// Takes mutex_ itself, so the caller must have released it.
void HidAdapterEndpoint::Wake() {
  std::uint8_t b = 1;
  int fd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fd = wakeFds_[1];
  }
  // The result can be ignored: if the pipe is full, bytes are already waiting and the thread wakes
  // anyway.
  if (fd >= 0) (void)!::write(fd, &b, 1);
}

void HidAdapterEndpoint::Run() {
  for (;;) {
    pollfd fds[3];
    int count = 0;
    int listenFd, connFd;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      // Requests that pile up are served together by the last wish. If Unplug takes number 5 and
      // Replug 6 before the thread looks, it only listens, sets applied_ to 6, and both callers go
      // on.
      if (applied_ != requested_) {
        if (wantPlugged_) {
          Listen(nullptr);
        } else {
          CloseConnection();
          CloseListener();
        }
        applied_ = requested_;
        changed_.notify_all();
      }
      listenFd = listenFd_;
      connFd = connFd_;
      // The wake pipe is always entry 0; the others follow only while they are open, so they are
      // told apart by descriptor and not by index.
      fds[count++] = pollfd{wakeFds_[0], POLLIN, 0};
    }
    if (listenFd >= 0) fds[count++] = pollfd{listenFd, POLLIN, 0};
    if (connFd >= 0) fds[count++] = pollfd{connFd, POLLIN, 0};
    if (::poll(fds, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) {
      std::uint8_t drain[64];
      // Empties the pipe, so several wake-ups cost one round.
      while (::read(fds[0].fd, drain, sizeof drain) > 0) {
      }
    }
    for (int i = 1; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == listenFd) {
        Accept();
      } else {
        std::uint8_t m[sp::kMaxMessage];
        ssize_t n = ::recv(connFd, m, sizeof m, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // 0 means the host has closed its end. Past this point a message has at least its kind
        // byte, which HandleMessage relies on.
        if (n <= 0) {
          std::lock_guard<std::mutex> lock(mutex_);
          // Accept may have put a new connection in place earlier in this round; connFd_ then
          // differs from the copy and the new one is kept.
          if (connFd_ == connFd) CloseConnection();  // the host closed the adapter
          changed_.notify_all();
          continue;
        }
        HandleMessage(m, static_cast<std::size_t>(n));
      }
    }
  }
}

void HidAdapterEndpoint::Accept() {
  int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  if (!SamePeerUser(fd)) {
    ::close(fd);
    return;
  }
  const hidlink::AdapterType& type = TypeOf(kind_);
  // The greeting gives the host the adapter's ids and its three report lengths.
  std::uint8_t hello[sp::kHelloSize] = {sp::kHello, sp::kVersion};
  sp::PutU16(hello + 2, type.vendorId);
  sp::PutU16(hello + 4, type.productId);
  sp::PutU16(hello + 6, 0x0100);
  hello[8] = static_cast<std::uint8_t>(type.inputReportLength);
  hello[9] = static_cast<std::uint8_t>(type.outputReportLength);
  hello[10] = static_cast<std::uint8_t>(type.featureReportLength);

  std::lock_guard<std::mutex> lock(mutex_);
  // A new discovery replaces the previous connection: the host has reopened the adapter.
  CloseConnection();
  // Stored before the greeting is sent, because SendLocked writes to connFd_. A host that cannot
  // be greeted is dropped again.
  connFd_ = fd;
  if (!SendLocked(hello, sizeof hello)) CloseConnection();
  changed_.notify_all();
}

// The first byte is the kind of message; the rest is the report, beginning with its report number.
void HidAdapterEndpoint::HandleMessage(const std::uint8_t* m, std::size_t n) {
  const hidlink::AdapterType& type = TypeOf(kind_);
  const std::uint8_t* report = m + 1;
  std::size_t length = n - 1;
  switch (m[0]) {
    case sp::kOutputReport: {
      if (length < 2) return;
      std::uint8_t serial[hidlink::kMaxReportLength];
      std::size_t count = 0;
      if (type.layout == hidlink::ReportLayout::kPlain) {
        // Plain layout: the data follows the report number directly and has no count, so all bytes
        // up to the limit go on.
        count = std::min<std::size_t>(hidlink::kOutputDataBytes, length - 1);
        std::copy(report + 1, report + 1 + count, serial);
      } else {
        // The low three bits of byte 1 tell how many data bytes count, but no more than arrived:
        // with 9 report bytes and a count of 3, min(3, 7) passes 3.
        count = std::min<std::size_t>(report[1] & 0x07u, length - 2);
        std::copy(report + 2, report + 2 + count, serial);
      }
      SerialSink sink;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The whole report is kept, number and padding included; the oldest one goes when the
        // history is full.
        reports_.emplace_back(report, report + length);
        if (reports_.size() > kReportHistory) reports_.pop_front();
        sink = sink_;
      }
      // Called on a copy and without the mutex, so that the sink may answer through SendToHost,
      // which locks it.
      if (sink && count > 0) sink(serial, count);
      return;
    }
    case sp::kSetFeature:
    case sp::kGetFeature: {
      std::lock_guard<std::mutex> lock(mutex_);
      bool set = m[0] == sp::kSetFeature;
      // While refusal is on, both reading and setting fail. A set of the wrong length is turned
      // down before anything is stored.
      if (refuseFeature_ || (set && length != feature_.size())) {
        std::uint8_t refused = sp::kFeatureError;
        SendLocked(&refused, 1);
        return;
      }
      if (set) {
        feature_.assign(report, report + length);
        if (kind_ == HidAdapterKind::B) {
          serial_.set = true;
          // Low byte first: 00 C2 01 00 is 0xC2 * 256 + 65536 = 115200.
          serial_.baud = static_cast<std::uint32_t>(report[1]) | (static_cast<std::uint32_t>(report[2]) << 8) |
                         (static_cast<std::uint32_t>(report[3]) << 16) | (static_cast<std::uint32_t>(report[4]) << 24);
          serial_.config = report[5];
        }
      }
      // A set request is answered like a get, with the report as it is now stored.
      std::uint8_t answer[sp::kMaxMessage] = {sp::kFeature};
      std::copy(feature_.begin(), feature_.end(), answer + 1);
      SendLocked(answer, feature_.size() + 1);
      return;
    }
    default:
      return;  // unknown messages are ignored
  }
}

// Called with mutex_ held, so a host that does not read can keep other callers waiting up to the
// time limit. False leaves the connection open; closing it is up to the caller.
bool HidAdapterEndpoint::SendLocked(const std::uint8_t* m, std::size_t n) {
  if (connFd_ < 0) return false;
  auto deadline = Clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
  for (;;) {
    // MSG_NOSIGNAL turns a host that has gone into an error instead of a SIGPIPE that would end
    // the process.
    ssize_t r = ::send(connFd_, m, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (r == static_cast<ssize_t>(n)) return true;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Only the time left is waited, so repeated attempts do not extend the limit.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{connFd_, POLLOUT, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      continue;
    }
    return false;
  }
}

// An empty sink stops delivery. A call already under way still uses its copy of the former one.
void HidAdapterEndpoint::SetSerialSink(SerialSink sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = std::move(sink);
}

bool HidAdapterEndpoint::SendToHost(const std::uint8_t* bytes, std::size_t n) {
  const hidlink::AdapterType& type = TypeOf(kind_);
  const bool plain = type.layout == hidlink::ReportLayout::kPlain;
  const std::size_t perReport = plain ? hidlink::kOutputDataBytes : kTypeBInputData;
  const std::size_t first = plain ? 1 : 2;
  // Held over all reports of the call, so bytes of two callers do not mix.
  std::lock_guard<std::mutex> lock(mutex_);
  if (connFd_ < 0) return false;
  // For type B, 16 bytes go out as reports of 7, 7 and 2. With n of 0 nothing is sent and the
  // result is true.
  for (std::size_t at = 0; at < n; at += perReport) {
    std::size_t chunk = std::min(perReport, n - at);
    std::uint8_t m[sp::kMaxMessage] = {sp::kInputReport};
    std::uint8_t* report = m + 1;  // report number 0, rest zero
    if (!plain) report[1] = static_cast<std::uint8_t>(hidlink::kCountBase | chunk);
    std::copy(bytes + at, bytes + at + chunk, report + first);
    // Each report has the full length of its type, padded with zeros; the extra 1 is the kind
    // byte. After a failure, earlier reports have already gone out.
    if (!SendLocked(m, type.inputReportLength + 1u)) return false;
  }
  return true;
}

bool HidAdapterEndpoint::SendToHost(const std::string& bytes) {
  return SendToHost(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void HidAdapterEndpoint::Unplug() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Without the thread nobody would apply the request, and the wait below would not end.
  if (!thread_.joinable()) return;
  wantPlugged_ = false;
  std::uint64_t ticket = ++requested_;
  lock.unlock();
  Wake();
  lock.lock();
  // >= because the thread may have served later requests in the same round. Like Stop, this must
  // not be called from the sink, which would wait for its own thread.
  changed_.wait(lock, [&] { return applied_ >= ticket || stopping_; });
}

bool HidAdapterEndpoint::Replug(std::string* error) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!thread_.joinable()) return false;
  wantPlugged_ = true;
  std::uint64_t ticket = ++requested_;
  lock.unlock();
  Wake();
  lock.lock();
  changed_.wait(lock, [&] { return applied_ >= ticket || stopping_; });
  // A request counts as applied even when listening failed, so the listener itself tells the
  // outcome.
  if (listenFd_ < 0 && error != nullptr) *error = listenError_;
  return listenFd_ >= 0;
}

bool HidAdapterEndpoint::Plugged() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return listenFd_ >= 0;
}

bool HidAdapterEndpoint::HostConnected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connFd_ >= 0;
}

bool HidAdapterEndpoint::WaitForHost(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns at once when a host is already connected, and false when the time runs out.
  return changed_.wait_for(lock, timeout, [&] { return connFd_ >= 0; });
}

void HidAdapterEndpoint::SetRefuseFeature(bool refuse) {
  std::lock_guard<std::mutex> lock(mutex_);
  refuseFeature_ = refuse;
}

HidSerialParameters HidAdapterEndpoint::SerialParameters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return serial_;
}

std::vector<std::uint8_t> HidAdapterEndpoint::FeatureReport() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return feature_;
}

std::vector<std::vector<std::uint8_t>> HidAdapterEndpoint::OutputReports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Copies, oldest first, so the caller can read them while new reports arrive.
  return {reports_.begin(), reports_.end()};
}

}  // namespace marvolen
