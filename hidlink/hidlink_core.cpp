/*
 * Carries frames to a USB-to-serial adapter as output reports and gathers the reply bytes on a
 * reader thread. Init ends the former session, opens each listed interface, selects the first
 * known adapter and starts the reader. Send cuts a frame into reports and runs Init again when the
 * link is lost, while the reader parses input reports into the receive buffer that Fetch empties.
 * Both threads use the selected record, the adapter type and the state flags, so Close joins the
 * reader before it destroys a device.
 */
#include "hidlink/hidlink_core.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace marvolen::hidlink {

namespace {

// Results of an unfinished write as the log reports them: 258 for a time-out, 0xFFFFFFFF for a
// failed write.
constexpr unsigned kWaitTimedOut = 258;
constexpr unsigned kWaitFailed = 0xFFFFFFFFu;
// Code the enumeration ends with when every interface has been seen.
constexpr int kNoMoreItems = 259;
// Back-off of the reader while no adapter is open or after a failed read (an unplugged
// adapter fails every read at once).
constexpr int kIdleWaitMs = 10;
constexpr int kReadErrorWaitMs = 100;

// Reads one number of 0 to 60000 and leaves *end behind its digits. The digit test comes first
// because strtoul itself would accept " 5" or "+5". On failure *out is untouched.
bool ParseMs(const char* text, char** end, int* out) {
  if (*text < '0' || *text > '9') return false;
  // strtoul sets errno on overflow but does not clear it on success, so an older error would
  // otherwise refuse a good number.
  errno = 0;
  unsigned long v = std::strtoul(text, end, 10);
  if (errno != 0 || v > 60000) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

// All or nothing: one bad part discards the values already read. "0,500" gives no pause, a read
// time-out of 500 and the default write time-out; "0,500," gives the defaults, since a number must
// follow the second comma.
Timing ParseTiming(const char* text) {
  Timing defaults;
  if (text == nullptr || *text == '\0') return defaults;
  Timing t;
  char* end = nullptr;
  if (!ParseMs(text, &end, &t.pauseMs) || *end != ',') return defaults;
  if (!ParseMs(end + 1, &end, &t.readTimeoutMs)) return defaults;
  if (*end == ',') {
    if (!ParseMs(end + 1, &end, &t.writeTimeoutMs)) return defaults;
  }
  if (*end != '\0' || t.readTimeoutMs == 0 || t.writeTimeoutMs == 0) return defaults;
  return t;
}

HidLink::HidLink(BackendFactory factory) : factory_(std::move(factory)) {}

// Destroying a std::thread that is still joinable ends the process, so the reader has to be joined
// here.
HidLink::~HidLink() { Close(0); }

// Writes use the new values at once; a running reader keeps the copy it was started with until the
// next Init.
void HidLink::SetTiming(const Timing& timing) { timing_ = timing; }

int HidLink::Init(std::uint8_t consoleTrace, std::uint8_t fileTrace, const char* logPath) {
  active_ = true;
  opened_ = 0;
  std::string path = logPath != nullptr ? logPath : "";
  log_.Configure(consoleTrace != 0, fileTrace != 0, path);

  log_.Write("\nUSB initialize - DLL... ");
  log_.WriteF("\nUSB debug parameters - D:%u,DL:%u,F:%s ", unsigned{consoleTrace}, unsigned{fileTrace},
              path.c_str());
  log_.Write("\n USB adapter searching ... \n");

  // The nonzero argument leaves active_ set, without which the new reader would leave its loop at
  // once. The old reader must be joined here, because assigning to a joinable std::thread ends the
  // process.
  Close(1);

  if (!Discover()) return kInitNoAdapter;
  selected_ = Select();
  if (selected_ == nullptr) return kInitNoAdapter;
  opened_ = 1;

  // Close leaves this flag set after stopping a reader; it is cleared only now, when the old
  // thread has ended and the new one does not yet exist.
  stopRequested_ = false;
  try {
    reader_ = std::thread(&HidLink::ReaderLoop, this, timing_);
  } catch (const std::system_error&) {
    return kInitThreadFailed;
  }
  // The reader keeps normal priority: hidraw queues input reports in the kernel, and raising a
  // thread to real-time scheduling needs privileges a desktop user does not have.
  return kInitOk;
}

// The result says whether the list could be had, not whether an adapter is in it; Select decides
// that.
bool HidLink::Discover() {
  backend_ = factory_ ? factory_() : nullptr;
  std::vector<std::string> paths;
  int error = 0;
  bool listed = backend_ != nullptr && backend_->Enumerate(&paths, &error);
  if (backend_ == nullptr) error = -1;
  devices_.clear();
  devices_.reserve(paths.size());
  // Runs one step past the last path: with two paths, steps 0 and 1 open devices and step 2 logs
  // code 259 and ends.
  for (std::size_t i = 0;; ++i) {
    log_.WriteF("\n Internal FindKnownDevice = %i", static_cast<int>(i));
    if (!listed || i == paths.size()) {
      log_.WriteF("\nError on EnumInterface: error %i", listed ? kNoMoreItems : error);
      break;
    }
    log_.Write("\nOpen Hid Device");
    devices_.emplace_back();
    devices_.back().path = paths[i];
    OpenRecord(devices_.back());
  }
  return listed;
}

void HidLink::OpenRecord(DeviceRecord& record) {
  record.device = backend_->Open(record.path);
  if (record.device == nullptr) return;  // stays listed with zero identifiers
  HidAttributes attributes;
  if (!record.device->ReadAttributes(&attributes)) return;
  record.attributes = attributes;

  const AdapterType* type = FindAdapterType(attributes.vendorId, attributes.productId);
  if (type != nullptr) {
    record.inputReportLength = type->inputReportLength;
    record.outputReportLength = type->outputReportLength;
    record.featureReportLength = type->featureReportLength;
    adapterType_ = type;
    if (type->setsSerialParameters) ConfigureSerial(record);
  }
  SetInputBuffers(record, type);
}

// Reads the feature report, writes the fixed one and reads it back. A failed step is only logged,
// and the open goes on.
void HidLink::ConfigureSerial(DeviceRecord& record) {
  log_.Write("\n\rSet serial HID parameters (HidD_SetFeature) ");
  record.featureBuffer.assign(sizeof kSerialFeatureReport, 0);
  HidDevice& dev = *record.device;
  if (!dev.GetFeature(record.featureBuffer.data(), record.featureBuffer.size())) {
    log_.Write("\n\rHidD_GetFeature error ! ");
  }
  if (!dev.SetFeature(kSerialFeatureReport, sizeof kSerialFeatureReport)) {
    log_.Write("\n\rHidD_SetFeature error ! ");
  }
  std::fill(record.featureBuffer.begin(), record.featureBuffer.end(), 0);
  if (!dev.GetFeature(record.featureBuffer.data(), record.featureBuffer.size())) {
    log_.Write("\n\rHidD_GetFeature error ! ");
  }
}

void HidLink::SetInputBuffers(DeviceRecord& record, const AdapterType* type) {
  HidDevice& dev = *record.device;
  unsigned long count = 0;
  dev.GetNumInputBuffers(&count);
  log_.WriteF("\n\rHidD_GetNumInputBuffers:%li ", static_cast<long>(count));
  // An unknown device is asked to keep the count it already has.
  unsigned long wanted = type != nullptr ? type->inputBuffers : count;
  if (dev.InputBuffersFixed()) {
    // Nothing to set: said once, as information, not as an error at every open.
    if (!fixedQueueLogged_.exchange(true))
      log_.WriteF("\n\rHID input queue fixed by the system at %li reports ", static_cast<long>(count));
  } else if (!dev.SetNumInputBuffers(wanted)) {
    log_.Write("\n\rHidD_SetNumInputBuffers error ! ");
  }
  dev.GetNumInputBuffers(&count);
  log_.WriteF("\n\rHidD_GetNumInputBuffers:%li ", static_cast<long>(count));
}

// The returned pointer points into devices_, so that vector must not grow or be cleared while
// selected_ is in use.
HidLink::DeviceRecord* HidLink::Select() {
  log_.Write("\nUSB HID devices:");
  int number = 0;
  for (DeviceRecord& record : devices_) {
    log_.WriteF("\n %i. - VendorID: %u", ++number, unsigned{record.attributes.vendorId});
    const AdapterType* type = FindAdapterType(record.attributes.vendorId, record.attributes.productId);
    if (type != nullptr && record.device != nullptr) {
      // OpenRecord leaves the type of the last known adapter it opened. With A listed before B
      // that is B, while A is selected here, so the type is set again.
      adapterType_ = type;
      log_.Write(" ... OK");
      return &record;
    }
  }
  return nullptr;
}

// Must not be called on the reader thread, which cannot join itself. Without a running reader the
// first block is skipped, so repeated calls do no harm.
int HidLink::Close(int keepActive) {
  if (reader_.joinable()) {
    {
      // Setting the flag under the mutex keeps the notification from falling between the reader's
      // test of the flag and its sleep.
      std::lock_guard<std::mutex> lock(stopMutex_);
      stopRequested_ = true;
    }
    stopCv_.notify_all();
    // The read the reader waits in is woken, so it sees the request within milliseconds rather
    // than after the read time-out; the devices are closed only once it has ended.
    for (DeviceRecord& record : devices_)
      if (record.device != nullptr) record.device->Wake();
    reader_.join();
  }
  for (DeviceRecord& record : devices_) {
    try {
      record.device.reset();
      record.featureBuffer.clear();
    } catch (...) {
      log_.Write("\nUSB: exception while closing a device ");
    }
  }
  opened_ = 0;
  if (keepActive == 0) active_ = false;
  selected_ = nullptr;
  devices_.clear();
  backend_.reset();
  return 0;
}

bool HidLink::AttachedCheck() {
  log_.Write("\nUSB: Send_USB_Packet: USB_Opened & is_usb_request");
  HidAttributes attributes;
  if (selected_ == nullptr || selected_->device == nullptr || !selected_->device->ReadAttributes(&attributes)) {
    // Zero identifiers match no table entry, so a failed read takes the "no" path below.
    attributes = HidAttributes{};
  }
  if (selected_ != nullptr) selected_->attributes = attributes;
  log_.Write(" is still attached?");
  const AdapterType* type = FindAdapterType(attributes.vendorId, attributes.productId);
  if (type != nullptr) {
    adapterType_ = type;
    log_.Write(" yes! ");
    return true;
  }
  log_.Write(" no! ");
  // Makes Send reopen the adapter and the reader idle instead of reading.
  opened_ = 0;
  replyAwaited_ = 0;
  return false;
}

int HidLink::Send(const std::uint8_t* frame, int /*count*/) {
  std::size_t length = frame != nullptr ? std::strlen(reinterpret_cast<const char*>(frame)) : 0;

  if (opened_ != 0 && replyAwaited_ != 0) AttachedCheck();

  if (opened_ == 0 || writeErrors_ >= kWriteErrorLimit) {
    log_.Write("\nUSB: Send_USB_Packet: try reopen USB connection ");
    std::string path = log_.Path();
    Init(log_.Console() ? 1 : 0, log_.File() ? 1 : 0, path.c_str());
    // Counting starts afresh even if the reopen failed; the next Send then tries again because
    // opened_ is 0.
    writeErrors_ = 0;
  }
  if (opened_ == 0 || selected_ == nullptr || frame == nullptr) return 0;

  const AdapterType& type = *adapterType_.load();
  HidDevice& device = *selected_->device;
  std::vector<OutputReport> reports = BuildOutputReports(type, frame, length);
  std::size_t next = 0;
  // The odd bytes go first: a frame of 10 bytes gives one short report for 2 bytes, then 10 / 4 =
  // 2 full ones.
  if (length % kOutputDataBytes != 0) {
    log_.Write(" USB incomplete packet ");
    WriteReport(device, reports[next++], 0, true);
  }
  log_.WriteF("\nUSB: Send_USB_Packet: WriteFile [%i] ... Step:", static_cast<int>(length / kOutputDataBytes));
  // A failed report does not stop those after it; it is only counted, and a later Send acts on the
  // count.
  for (int step = 0; next < reports.size(); ++step) WriteReport(device, reports[next++], step, false);
  log_.Write(" OK ");
  return 0;
}

void HidLink::WriteReport(HidDevice& device, const OutputReport& report, int step, bool leading) {
  std::size_t written = 0;
  IoStatus st = device.WriteReport(report.bytes.data(), report.length, timing_.writeTimeoutMs, &written);
  if (st == IoStatus::kCompleted) {
    log_.WriteF(" %i:%u", step, static_cast<unsigned>(written));
    // Only failures in a row count towards the reopen limit.
    writeErrors_ = 0;
  } else {
    unsigned result = st == IoStatus::kTimedOut ? kWaitTimedOut : kWaitFailed;
    log_.WriteF(leading ? "\nUSB Write Wait Rest result: [%u]" : "\nUSB Write Wait result: [%u]", result);
    ++writeErrors_;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(timing_.pauseMs));
}

int HidLink::Fetch(std::uint8_t* buffer) { return static_cast<int>(buffer_.Fetch(buffer)); }

int HidLink::SetRequest(int flag) {
  replyAwaited_ = flag;
  return flag;
}

// Returns early, with true, once a stop is requested, even if that came before the wait began.
bool HidLink::WaitForStop(int ms) {
  std::unique_lock<std::mutex> lock(stopMutex_);
  return stopCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopRequested_.load(); });
}

void HidLink::ReaderLoop(Timing timing) {
  try {
    log_.Write("\nUSB: CommProc started ");
    std::vector<std::uint8_t> report(kReceiveBufferSize);
    while (active_) {
      if (stopRequested_) return;
      // The parser is given the full report length, not the number of bytes received, so bytes of
      // an earlier report must not remain behind a shorter one.
      std::fill(report.begin(), report.end(), 0);
      if (opened_ == 0) {
        WaitForStop(kIdleWaitMs);
        continue;
      }
      const AdapterType& type = *adapterType_.load();
      IoStatus st = selected_->device->ReadReport(report.data(), type.inputReportLength, timing.readTimeoutMs);
      // A woken read also ends here; the stop test at the top of the loop then ends the thread.
      if (st == IoStatus::kTimedOut) continue;
      if (st == IoStatus::kFailed) {
        // A read time-out below 100 ms shortens this wait too: with 20 ms it lasts 20.
        WaitForStop(std::min(kReadErrorWaitMs, timing.readTimeoutMs));
        continue;
      }
      std::uint8_t data[kMaxReportLength];
      std::size_t n = ParseInputReport(type, report.data(), type.inputReportLength, data);
      std::size_t held;
      {
        // The hold ends with this block, before the log is written, so Fetch is not kept out
        // during file output. The logged count is the one before the append.
        ReceiveBuffer::Hold hold(buffer_);
        held = hold.Count();
        hold.Append(data, n);
      }
      // A count byte of 0x33 gives 3. Counted reports without data are not logged; plain ones
      // carry no count and show 0.
      unsigned size = type.layout == ReportLayout::kCounted ? (report[1] & 0x07u) : 0u;
      if (type.layout == ReportLayout::kPlain || size != 0) {
        log_.WriteF("\nUSB: CommProc Data:%u Count:%u ", size, static_cast<unsigned>(held));
      }
    }
  } catch (...) {
    // Nothing may leave the thread; the caller notices the silence as a missing reply.
  }
}

}  // namespace marvolen::hidlink
