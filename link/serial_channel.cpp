#include "link/serial_channel.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "base/debug_log.h"
#include "link/frames.h"

namespace marvolen {
namespace {

bool SpeedOf(unsigned baud, speed_t& speed) {
  switch (baud) {
    case 1200: speed = B1200; return true;
    case 9600: speed = B9600; return true;
    case 19200: speed = B19200; return true;
    default: return false;
  }
}

// Milliseconds from now until the time point, never negative, rounded up so that a wait does
// not wake a hair early and spin.
int MillisUntil(SteadyClock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(when - SteadyClock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>((left.count() + 999) / 1000);
}

ChannelResult Fail(int error, std::size_t count = 0) {
  return ChannelResult{ChannelStatus::Failed, error, count};
}

}  // namespace

struct SerialChannel::Port {
  int fd = -1;
  unsigned baud = 9600;
};

SerialChannel::SerialChannel(ChannelTimings timings)
    : port_(std::make_unique<Port>()), timings_(timings) {}

bool SerialChannel::IsOpen() const { return port_->fd >= 0; }

SerialChannel::~SerialChannel() { Close(); }

ChannelResult SerialChannel::Open(const std::string& device, unsigned baud) {
  Close();
  speed_t speed;
  if (!SpeedOf(baud, speed)) return Fail(EINVAL);

  // /dev/tty stands for the program's own terminal (or, without one, for nothing): it is never
  // a serial port, and switching it to raw mode would take the user's terminal away.
  struct stat named {};
  if (::stat(device.c_str(), &named) == 0 && S_ISCHR(named.st_mode) &&
      named.st_rdev == makedev(5, 0))
    return Fail(ENOTTY);
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  auto refuse = [fd](int error) {
    ::close(fd);
    return Fail(error);
  };
  // Only a terminal device is a serial port; anything else named by mistake is left alone.
  if (!::isatty(fd)) return refuse(ENOTTY);
  // Nor is the terminal the program runs in, under whatever name it is given.
  struct stat opened {};
  if (::fstat(fd, &opened) == 0) {
    for (int own : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      struct stat st {};
      if (::isatty(own) && ::fstat(own, &st) == 0 && st.st_rdev == opened.st_rdev) return refuse(ENOTTY);
    }
  }
  // A port another program opened exclusively refuses the open itself (EBUSY); a program that
  // only holds the customary advisory lock is found here.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse(errno == EWOULDBLOCK ? EBUSY : errno);
  if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) return refuse(errno);

  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return refuse(errno);
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  tio.c_cc[VMIN] = 1;  // with O_NONBLOCK: "nothing queued" reads as EAGAIN, end of file as 0
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return refuse(errno);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return refuse(errno);
  if (::tcflush(fd, TCIOFLUSH) != 0) return refuse(errno);

  // Raise RTS, then DTR. Ports without modem lines (a pseudo-terminal) refuse this harmlessly.
  int rts = TIOCM_RTS;
  int dtr = TIOCM_DTR;
  (void)::ioctl(fd, TIOCMBIS, &rts);
  (void)::ioctl(fd, TIOCMBIS, &dtr);
  port_->fd = fd;
  port_->baud = baud;
  return {};
}

ChannelResult SerialChannel::Purge() {
  if (port_->fd < 0) return Fail(EBADF);
  if (::tcflush(port_->fd, TCIOFLUSH) != 0) return Fail(errno);
  return {};
}

ChannelResult SerialChannel::Write(const std::uint8_t* bytes, std::size_t count) {
  if (port_->fd < 0) return Fail(EBADF);
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timings_.writeMs);
  std::size_t written = 0;
  while (written < count) {
    const ssize_t n = ::write(port_->fd, bytes + written, count - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return Fail(0, written);  // the port took nothing: reported by count
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(errno, written);
    const int wait = MillisUntil(deadline);
    if (wait == 0) return ChannelResult{ChannelStatus::TimedOut, ETIMEDOUT, written};
    pollfd p{port_->fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, wait);
    if (r < 0 && errno != EINTR) return Fail(errno, written);
    if (r > 0 && (p.revents & (POLLERR | POLLNVAL))) return Fail(EIO, written);
  }
  return ChannelResult{ChannelStatus::Ok, 0, written};
}

ChannelResult SerialChannel::Read(std::uint8_t* buffer, std::size_t expected,
                                  SteadyClock::time_point deadline) {
  if (port_->fd < 0) return Fail(EBADF);
  std::size_t received = 0;
  SteadyClock::time_point lastByte{};
  // Time of one byte on the line (start bit, 8 data bits, stop bit).
  const auto byteTime = std::chrono::microseconds(10'000'000 / port_->baud);
  while (received < expected) {
    // A frame complete by its own length field is handed over at once; the link validates it
    // exactly as it would after the silence wait.
    std::size_t stillToCome = 0;
    if (received > 0) {
      const FrameScanResult scan = ScanFrame(buffer, received);
      if (scan.state == FrameScan::Complete && scan.length == received) break;
      if (scan.state == FrameScan::Complete && scan.length < received) {
        // Bytes after a whole reply that came in the same read (line noise after a reply
        // shorter than the read, such as the end answer of the event log) belong to no reply:
        // they are dropped, as the purge before the next request drops them when they come
        // later, and the reply is handed over on its own.
        DebugLogF("Serial: %u bytes after the reply dropped\n",
                  static_cast<unsigned>(received - scan.length));
        received = scan.length;
        break;
      }
      if (scan.state == FrameScan::Incomplete) {
        // Bytes of the frame still on the line: by its length field once that is in, else at
        // least up to the shortest frame.
        const std::size_t length =
            received >= 7 ? 12 + static_cast<std::size_t>(FrameLengthField(buffer, received)) : 12;
        stillToCome = (length < expected ? length : expected) - received;
      }
    }
    // Until the first byte only the reply deadline counts; after it, a silence ends the reply
    // unless the deadline comes first.
    bool silenceFirst = false;
    SteadyClock::time_point until = deadline;
    if (received > 0) {
      const auto silenceEnd = lastByte + std::chrono::milliseconds(timings_.silenceMs);
      if (silenceEnd < deadline) {
        until = silenceEnd;
        silenceFirst = true;
      }
    }
    // A reply trickling in at line speed: rather than waking for every byte, sleep until all
    // but the last of the bytes still to come can be there, then wait for the rest as usual.
    if (stillToCome > 1) {
      const auto paced = lastByte + byteTime * static_cast<long>(stillToCome - 1);
      if (paced < until && paced > SteadyClock::now()) std::this_thread::sleep_until(paced);
    }
    const int wait = MillisUntil(until);
    pollfd p{port_->fd, POLLIN, 0};
    int r = 0;
    if (wait > 0) {
      r = ::poll(&p, 1, wait);
      if (r < 0) {
        if (errno == EINTR) continue;
        return Fail(errno, received);
      }
    }
    // Take whatever is queued, after a wake-up and also when the wait ran out: fewer bytes than
    // the wake-up threshold may be waiting.
    const ssize_t n = ::read(port_->fd, buffer + received, expected - received);
    if (n > 0) {
      received += static_cast<std::size_t>(n);
      lastByte = SteadyClock::now();
      continue;
    }
    if (n == 0) return Fail(EIO, received);  // end of file: the line is gone
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return Fail(errno, received);
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return Fail(EIO, received);
    if (r > 0 || SteadyClock::now() < until) continue;
    if (silenceFirst) break;  // silence after a partial reply ends it
    return ChannelResult{ChannelStatus::TimedOut, ETIMEDOUT, received};
  }
  return ChannelResult{ChannelStatus::Ok, 0, received};
}

void SerialChannel::Close() {
  if (port_->fd < 0) return;
  (void)::ioctl(port_->fd, TIOCNXCL);
  ::close(port_->fd);  // also drops the advisory lock
  port_->fd = -1;
}

}  // namespace marvolen
