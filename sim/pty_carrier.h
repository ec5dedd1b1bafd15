// Serves a SimDevice on a pseudo-terminal, as if the device hung on a serial port.
//
// The carrier owns the pty master, keeps one slave descriptor of its own open (so the pty
// survives the host closing and reopening it; the slave starts in raw mode at the device's
// speed) and runs one thread that sleeps in poll() on the master and a wake-up descriptor.
//
// Speed rule: when a request frame is complete, the carrier reads the line settings of the slave
// (the settings are the terminal's, shared by every open of it, so the host's tcsetattr shows
// there) and passes the request to the device only when the output speed equals the device's
// own; otherwise the request counts as garbled and gets no reply.
//
// Slow line (SimDevice::SetSlowLine): both directions take the time a real line at the
// device's speed takes (10 bits a byte). The host's bytes reach the device one at a time, each
// after its line time, so the device answers a request only when its last byte has come over
// the line; reply bytes are written one at a time, each after its line time. Otherwise requests
// are taken and replies written at once.
//
// Unplug: the device stops answering, the master and the carrier's slave are closed (the host
// sees a hang-up); Replug makes a new pty (a new path) and points the stable link at it.
//
// Thread safety: every public member may be called from any thread; the destructor stops the
// thread and removes the stable link it made.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "sim/sim_device.h"

namespace marvolen::sim {

class PtyCarrier {
 public:
  // linkPath: when not empty, a symbolic link kept pointing at the current slave path.
  explicit PtyCarrier(SimDevice& device, std::string linkPath = {});
  ~PtyCarrier();
  PtyCarrier(const PtyCarrier&) = delete;
  PtyCarrier& operator=(const PtyCarrier&) = delete;

  // Makes the pty and starts serving. False with a message when the pty or the link cannot be
  // made.
  bool Start(std::string* error = nullptr);
  void Stop();

  // The slave path ("/dev/pts/N"), empty while unplugged; the path a host should open (the
  // stable link when there is one).
  std::string SlavePath() const;
  std::string HostPath() const;

  void Unplug();
  bool Replug(std::string* error = nullptr);
  bool Plugged() const;

 private:
  bool OpenPty(std::string* error);
  void ClosePty();
  void Run();
  void Wake();
  void WriteReply(int masterFd, const std::uint8_t* bytes, std::size_t size, int baud, bool slow);
  bool LineSpeedMatches(int slaveFd, int deviceBaud);

  SimDevice& device_;
  std::string linkPath_;
  mutable std::mutex mutex_;
  std::condition_variable commandDone_;
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> unplugRequest_{false};
  bool running_ = false;  // the thread is serving
  int replyBaud_ = 9600;  // device speed when the current request completed (thread only)
};

// A device and its pty carrier in one object, for tests and tools:
//   PtySimulator sim(config);   // started at once; sim.Path() is the slave path
//   ... open sim.Path() with the real serial channel ...
//   sim.Device().Requests();
class PtySimulator {
 public:
  explicit PtySimulator(SimConfig config = SimConfig::Defaults(), std::string linkPath = {});
  SimDevice& Device() { return device_; }
  PtyCarrier& Carrier() { return carrier_; }
  std::string Path() const { return carrier_.HostPath(); }
  bool Started() const { return started_; }
  const std::string& Error() const { return error_; }

 private:
  SimDevice device_;
  PtyCarrier carrier_;
  bool started_ = false;
  std::string error_;
};

}  // namespace marvolen::sim
