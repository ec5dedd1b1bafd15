// The USB HID adapter as the simulator presents it to hidlink.
//
// Socket protocol (shared constants in hidlink/sim_protocol.h): the endpoint listens on a
// Unix-domain SOCK_SEQPACKET socket whose path hidlink finds in HIDLINK_SIM_SOCKET; hidlink
// connects once per discovery, and one connection is one plugged-in adapter. The endpoint speaks
// first with a hello packet announcing the adapter's vendor id, product id and version number
// and its input, output and feature report lengths. After that every packet is one tagged
// message: 'O' carries an output report from the host, 'I' an input report to the host, 'S' a
// feature report the host sets and 'G' a feature read, both answered by 'F' with the adapter's
// current feature report or by 'E' when refused. Reports travel whole, report number 0 first,
// in the report layout of the adapter type. The endpoint closing the connection is the adapter
// being unplugged; while unplugged it does not listen at all, so discovery finds no adapter.
// Both sides accept a peer only when it runs under the same user.
//
// Serial side: the bytes of every output report go to the serial sink as the adapter would put
// them on the line. A type A adapter has no count in its reports and sends all four data bytes,
// so the '0' fill characters in front of a short first group reach the device ahead of the
// frame's STX (the device skips what comes before STX). SendToHost turns the device's bytes into
// input reports: four per report for type A (a zero byte there ends the report's data, as on
// the real adapter), up to seven for type B with their count in byte 1.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace marvolen {

enum class HidAdapterKind { A, B };

// Serial line settings the host wrote with the feature report (type B only).
struct HidSerialParameters {
  bool set = false;  // false until the host has written the feature report
  std::uint32_t baud = 0;
  std::uint8_t config = 0;
};

// Owns the listening socket, the connection to hidlink and a thread that serves both.
// All public methods are thread-safe.
class HidAdapterEndpoint {
 public:
  // Called on the endpoint's thread with the serial bytes of each output report; it may call
  // SendToHost.
  using SerialSink = std::function<void(const std::uint8_t* bytes, std::size_t n)>;

  HidAdapterEndpoint(std::string socketPath, HidAdapterKind kind);
  ~HidAdapterEndpoint();
  HidAdapterEndpoint(const HidAdapterEndpoint&) = delete;
  HidAdapterEndpoint& operator=(const HidAdapterEndpoint&) = delete;

  // Creates the socket (plugged in) and starts the thread. Fails when the path is too long, is
  // taken by something that is not a stale socket, or another endpoint answers on it.
  bool Start(std::string* error = nullptr);
  // Closes everything and removes the socket file. Called by the destructor.
  void Stop();

  void SetSerialSink(SerialSink sink);

  // Sends device bytes to the host as input reports; false when no host is connected or the
  // host stopped reading (the bytes are then lost, as on a real line).
  bool SendToHost(const std::uint8_t* bytes, std::size_t n);
  bool SendToHost(const std::string& bytes);

  // Unplug closes the connection and the socket; returns when done. Replug listens again.
  void Unplug();
  bool Replug(std::string* error = nullptr);
  bool Plugged() const;

  bool HostConnected() const;
  // Waits until a host is connected (true) or the time is up (false).
  bool WaitForHost(std::chrono::milliseconds timeout) const;

  // Makes the adapter refuse feature requests (a fault to inject).
  void SetRefuseFeature(bool refuse);

  HidAdapterKind Kind() const { return kind_; }
  const std::string& SocketPath() const { return socketPath_; }
  HidSerialParameters SerialParameters() const;
  std::vector<std::uint8_t> FeatureReport() const;
  // The most recent output reports (up to kReportHistory), oldest first.
  std::vector<std::vector<std::uint8_t>> OutputReports() const;
  static constexpr std::size_t kReportHistory = 256;

  // Handles one message of the host as received from the socket (n >= 1). The endpoint's
  // thread calls it; public so that the fuzzer can feed messages without a socket.
  void HandleMessage(const std::uint8_t* m, std::size_t n);

 private:
  void Run();
  bool Listen(std::string* error);  // under mutex_
  void CloseConnection();           // under mutex_
  void CloseListener();             // under mutex_
  void Accept();
  bool SendLocked(const std::uint8_t* m, std::size_t n);  // under mutex_
  void Wake();

  const std::string socketPath_;
  const HidAdapterKind kind_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int listenFd_ = -1;
  int connFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  bool wantPlugged_ = true;
  bool stopping_ = false;
  std::uint64_t requested_ = 0;
  std::uint64_t applied_ = 0;
  std::string listenError_;
  bool refuseFeature_ = false;
  SerialSink sink_;
  HidSerialParameters serial_;
  std::vector<std::uint8_t> feature_;
  std::deque<std::vector<std::uint8_t>> reports_;
  std::thread thread_;
};

}  // namespace marvolen
