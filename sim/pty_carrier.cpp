#include "sim/pty_carrier.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace marvolen::sim {

namespace {

struct SpeedEntry {
  speed_t code;
  int baud;
};
constexpr SpeedEntry kSpeeds[] = {
    {B1200, 1200},   {B2400, 2400},   {B4800, 4800},   {B9600, 9600},
    {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200},
};

int BaudOf(speed_t code) {
  for (const auto& s : kSpeeds)
    if (s.code == code) return s.baud;
  return 0;
}

speed_t SpeedCodeOf(int baud) {
  for (const auto& s : kSpeeds)
    if (s.baud == baud) return s.code;
  return B9600;
}

std::string SystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void SleepUntil(const timespec& deadline) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

void AddNanoseconds(timespec& t, long ns) {
  t.tv_nsec += ns;
  while (t.tv_nsec >= 1000000000L) {
    t.tv_nsec -= 1000000000L;
    ++t.tv_sec;
  }
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Time of one byte on a line: start bit, 8 data bits, stop bit.
long ByteNanoseconds(int baud) { return 10L * 1000000000L / (baud > 0 ? baud : 9600); }

// Points path at target through a temporary link renamed into place, so a reader never finds
// the path missing. Refuses to replace anything that is not a symbolic link.
bool PlaceLink(const std::string& path, const std::string& target, std::string* error) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    if (error) *error = path + " exists and is not a symbolic link";
    return false;
  }
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  unlink(temp.c_str());
  if (symlink(target.c_str(), temp.c_str()) != 0) {
    if (error) *error = SystemError(("cannot create the link " + path).c_str());
    return false;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    if (error) *error = SystemError(("cannot create the link " + path).c_str());
    unlink(temp.c_str());
    return false;
  }
  return true;
}

void RemoveLinkIfOurs(const std::string& path, const std::string& target) {
  if (path.empty() || target.empty()) return;
  char buf[512];
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return;
  buf[n] = '\0';
  if (target == buf) unlink(path.c_str());
}

}  // namespace

PtyCarrier::PtyCarrier(SimDevice& device, std::string linkPath)
    : device_(device), linkPath_(std::move(linkPath)) {}

PtyCarrier::~PtyCarrier() {
  Stop();
  std::lock_guard<std::mutex> lock(mutex_);
  ClosePty();
}

bool PtyCarrier::OpenPty(std::string* error) {
  // Called with mutex_ held and the thread not using the descriptors.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) {
    if (error) *error = SystemError("posix_openpt");
    return false;
  }
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    if (error) *error = SystemError("cannot prepare the pseudo-terminal");
    close(master);
    return false;
  }
  // The carrier's own slave descriptor keeps the terminal alive while the host has it closed.
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    if (error) *error = SystemError("cannot open the pseudo-terminal");
    close(master);
    return false;
  }
  termios tio{};
  if (tcgetattr(slave, &tio) == 0) {
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    const speed_t speed = SpeedCodeOf(device_.Baud());
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tcsetattr(slave, TCSANOW, &tio);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  if (!linkPath_.empty() && !PlaceLink(linkPath_, name, error)) {
    close(slave);
    close(master);
    return false;
  }
  master_ = master;
  slave_ = slave;
  slavePath_ = name;
  return true;
}

void PtyCarrier::ClosePty() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  master_ = slave_ = -1;
  // The stable link stays (pointing nowhere) while unplugged, as a device node would vanish.
}

bool PtyCarrier::Start(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable()) return running_;
  if (wake_[0] < 0 && pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (error) *error = SystemError("pipe");
    return false;
  }
  if (!OpenPty(error)) return false;
  stop_ = false;
  running_ = true;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void PtyCarrier::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  RemoveLinkIfOurs(linkPath_, slavePath_);
  ClosePty();
  if (wake_[0] >= 0) close(wake_[0]);
  if (wake_[1] >= 0) close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

void PtyCarrier::Wake() {
  if (wake_[1] >= 0) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = write(wake_[1], &c, 1);
  }
}

std::string PtyCarrier::SlavePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return master_ >= 0 ? slavePath_ : std::string();
}

std::string PtyCarrier::HostPath() const {
  if (!linkPath_.empty()) return linkPath_;
  return SlavePath();
}

bool PtyCarrier::Plugged() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return master_ >= 0;
}

void PtyCarrier::Unplug() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (master_ < 0) return;
  if (!running_) {
    ClosePty();
    return;
  }
  unplugRequest_ = true;
  lock.unlock();
  Wake();
  lock.lock();
  // The thread closes the descriptors itself, so it never polls a closed one.
  commandDone_.wait(lock, [this] { return master_ < 0 || !running_; });
}

bool PtyCarrier::Replug(std::string* error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (master_ >= 0) return true;
    if (!OpenPty(error)) return false;
  }
  Wake();
  return true;
}

bool PtyCarrier::LineSpeedMatches(int slaveFd, int deviceBaud) {
  termios tio{};
  if (tcgetattr(slaveFd, &tio) != 0) return false;
  replyBaud_ = deviceBaud;
  return BaudOf(cfgetospeed(&tio)) == deviceBaud;
}

void PtyCarrier::WriteReply(int masterFd, const std::uint8_t* bytes, std::size_t size, int baud,
                            bool slow) {
  if (slow) {
    // One byte at a time, each after its time on a real line.
    const long byteNs = ByteNanoseconds(baud);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (std::size_t i = 0; i < size; ++i) {
      if (stop_ || unplugRequest_) return;
      AddNanoseconds(next, byteNs);
      SleepUntil(next);
      if (write(masterFd, bytes + i, 1) != 1 && errno != EINTR) return;
    }
    return;
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(masterFd, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The host is not reading and the terminal's buffer is full: wait a little, then the
      // rest of the reply is lost, as on a line nobody listens to.
      pollfd p{masterFd, POLLOUT, 0};
      if (poll(&p, 1, 1000) > 0) continue;
    }
    return;
  }
}

void PtyCarrier::Run() {
  SimDevice::Port port;
  std::uint8_t buffer[4096];
  timespec lineFree{};  // slow line: when the last host byte taken has crossed the line
  while (!stop_) {
    int master, slave;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (unplugRequest_) {
        ClosePty();
        unplugRequest_ = false;
        port = SimDevice::Port{};
        commandDone_.notify_all();
      }
      master = master_;
      slave = slave_;
    }
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {master, POLLIN, 0}};
    const int count = poll(fds, master >= 0 ? 2 : 1, -1);
    if (count < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    if (master < 0 || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) {
      // With the carrier's own slave open the master does not hang up; anything else is an
      // error the next poll reports again, so pause instead of spinning.
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      pollfd p{wake_[0], POLLIN, 0};
      poll(&p, 1, 100);
      continue;
    }
    const SimDevice::LineCheck check = [this, slave](int deviceBaud) {
      return LineSpeedMatches(slave, deviceBaud);
    };
    if (!device_.SlowLine()) {
      const Frame reply = device_.Process(port, buffer, static_cast<std::size_t>(n), check);
      if (!reply.empty()) WriteReply(master, reply.data(), reply.size(), replyBaud_, false);
      continue;
    }
    // Slow line: the host wrote its request at once; the device takes each byte only after the
    // byte's time on the line, counted from the later of its arrival and the previous byte.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (Before(lineFree, now)) lineFree = now;
    const long byteNs = ByteNanoseconds(device_.Baud());
    for (ssize_t i = 0; i < n && !stop_ && !unplugRequest_; ++i) {
      AddNanoseconds(lineFree, byteNs);
      SleepUntil(lineFree);
      const Frame reply = device_.Process(port, buffer + i, 1, check);
      if (reply.empty()) continue;
      WriteReply(master, reply.data(), reply.size(), replyBaud_, true);
      // The next request byte comes after the reply at the earliest.
      clock_gettime(CLOCK_MONOTONIC, &now);
      if (Before(lineFree, now)) lineFree = now;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  commandDone_.notify_all();
}

PtySimulator::PtySimulator(SimConfig config, std::string linkPath)
    : device_(std::move(config)), carrier_(device_, std::move(linkPath)) {
  started_ = carrier_.Start(&error_);
}

}  // namespace marvolen::sim
