// The small interface between the library's logic and the HID medium. Two implementations:
// hidapi (real adapters through hidraw) and the simulated adapter reached over a Unix-domain
// socket (HIDLINK_SIM_SOCKET). Reports cross this interface with their report number in byte 0,
// for reads as well as writes, whatever the medium does with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace marvolen::hidlink {

struct HidAttributes {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t versionNumber = 0;
};

enum class IoStatus { kCompleted, kTimedOut, kFailed };

class HidDevice {
 public:
  virtual ~HidDevice() = default;

  // Reads the device's identifiers afresh; false when it is no longer attached.
  virtual bool ReadAttributes(HidAttributes* out) = 0;
  // Writes one output report; *written is the byte count when completed.
  virtual IoStatus WriteReport(const std::uint8_t* report, std::size_t length, int timeoutMs,
                               std::size_t* written) = 0;
  // Waits up to timeoutMs for one input report of at most length bytes. Returns kTimedOut at
  // once, without reading, after Wake().
  virtual IoStatus ReadReport(std::uint8_t* report, std::size_t length, int timeoutMs) = 0;
  // Ends a ReadReport that waits on another thread within a few milliseconds, and makes every
  // later one return at once: the device is about to be closed. Safe to call from any thread.
  virtual void Wake() = 0;
  virtual bool GetFeature(std::uint8_t* report, std::size_t length) = 0;
  virtual bool SetFeature(const std::uint8_t* report, std::size_t length) = 0;
  // Input reports the system queues for this device.
  virtual bool GetNumInputBuffers(unsigned long* count) = 0;
  virtual bool SetNumInputBuffers(unsigned long count) = 0;
  // True when the system's queue has a fixed size that SetNumInputBuffers cannot change.
  virtual bool InputBuffersFixed() const { return false; }
};

class HidBackend {
 public:
  virtual ~HidBackend() = default;
  // Lists the paths of the HID interfaces present. False (with a system error code) when the
  // list cannot be had; an empty list is a success.
  virtual bool Enumerate(std::vector<std::string>* paths, int* error) = 0;
  // Opens one interface; null when it cannot be opened.
  virtual std::unique_ptr<HidDevice> Open(const std::string& path) = 0;
};

std::unique_ptr<HidBackend> MakeHidapiBackend();
std::unique_ptr<HidBackend> MakeSimBackend(const std::string& socketPath);
// The device of the simulated backend on a connected socket whose hello message (the first
// message the endpoint sends) has already been received; nullptr when the hello does not parse.
// Takes the socket. For tests and fuzzing of the host end of the simulated-adapter socket.
std::unique_ptr<HidDevice> OpenSimDeviceOnSocket(int fd, const std::uint8_t* hello, std::size_t n);

}  // namespace marvolen::hidlink
