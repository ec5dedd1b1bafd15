// The library's state and logic behind the six exports: discovery and selection of the
// adapter, the open sequence, sending, the reader thread and the receive buffer. The HID medium
// comes from a backend factory, called once per discovery, so the same logic drives real
// adapters and the simulated one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hidlink/adapter_types.h"
#include "hidlink/hid_backend.h"
#include "hidlink/receive_buffer.h"
#include "hidlink/reports.h"
#include "hidlink/usb_log.h"

namespace marvolen::hidlink {

// Waits of the transport. The defaults are the adapters' real ones; tests shorten them through
// HIDLINK_TEST_TIMING.
struct Timing {
  int pauseMs = 70;           // pause after every output report
  int readTimeoutMs = 3000;   // longest wait of one input report read
  int writeTimeoutMs = 3000;  // longest wait of one output report write
};

// Reads "pause,read[,write]" (milliseconds, 0..60000); anything else gives the defaults.
Timing ParseTiming(const char* text);

// Open results.
inline constexpr int kInitOk = 0;
inline constexpr int kInitThreadFailed = 4;
inline constexpr int kInitNoAdapter = 98;
// Consecutive unfinished writes after which the next send reopens the adapter.
inline constexpr int kWriteErrorLimit = 6;

using BackendFactory = std::function<std::unique_ptr<HidBackend>()>;

class HidLink {
 public:
  explicit HidLink(BackendFactory factory);
  ~HidLink();
  HidLink(const HidLink&) = delete;
  HidLink& operator=(const HidLink&) = delete;

  // Takes effect for the next send and the next reader thread.
  void SetTiming(const Timing& timing);

  int Init(std::uint8_t consoleTrace, std::uint8_t fileTrace, const char* logPath);
  int Close(int keepActive);
  int Send(const std::uint8_t* frame, int count);
  int Fetch(std::uint8_t* buffer);
  int SetRequest(int flag);
  int Opened() const { return opened_.load(); }

  // For tests.
  int WriteErrorCount() const { return writeErrors_; }
  const AdapterType* CurrentAdapterType() const { return adapterType_.load(); }
  ReceiveBuffer& Buffer() { return buffer_; }

 private:
  struct DeviceRecord {
    std::string path;
    std::unique_ptr<HidDevice> device;  // null when the open failed
    HidAttributes attributes;
    std::uint16_t inputReportLength = 0;
    std::uint16_t outputReportLength = 0;
    std::uint16_t featureReportLength = 0;
    std::vector<std::uint8_t> featureBuffer;
  };

  bool Discover();
  void OpenRecord(DeviceRecord& record);
  DeviceRecord* Select();
  void ConfigureSerial(DeviceRecord& record);
  void SetInputBuffers(DeviceRecord& record, const AdapterType* type);
  bool AttachedCheck();
  // Writes one report, logs its outcome and keeps the count of unfinished writes.
  void WriteReport(HidDevice& device, const OutputReport& report, int step, bool leading);
  void ReaderLoop(Timing timing);
  bool WaitForStop(int ms);

  const BackendFactory factory_;
  UsbLog log_;
  Timing timing_;

  std::unique_ptr<HidBackend> backend_;
  std::vector<DeviceRecord> devices_;
  DeviceRecord* selected_ = nullptr;

  std::atomic<const AdapterType*> adapterType_{&kAdapterTypeA};
  std::atomic<bool> active_{false};
  std::atomic<int> opened_{0};
  std::atomic<int> replyAwaited_{0};
  int writeErrors_ = 0;

  std::thread reader_;
  std::mutex stopMutex_;
  std::condition_variable stopCv_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> fixedQueueLogged_{false};

  ReceiveBuffer buffer_;
};

}  // namespace marvolen::hidlink
