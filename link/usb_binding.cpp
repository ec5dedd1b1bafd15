#include "link/usb_binding.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "base/auto_reset_event.h"
#include "base/debug_log.h"
#include "base/install_layout.h"
#include "link/frames.h"

namespace marvolen {
namespace {

constexpr const char* kUsbLogFileName = "debugusbconfig.log";

// Folder of the running executable, ending in '/'; empty when the system does not say.
std::string ExecutableFolder() {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  std::string path(exe, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

UsbBinding& UsbBinding::Instance() {
  static UsbBinding binding;
  return binding;
}

std::string UsbBinding::LibraryPath() {
  // Start-up fills the program folder; a front end that skipped it still loads the library
  // from beside its own executable, never through the loader's search path.
  std::string folder = ProgramFolder();
  if (folder.empty()) folder = ExecutableFolder();
  if (folder.empty()) return {};
  // Beside the program (the build tree), else in the private library folder of an installed
  // copy. When neither holds it, the error names the file of the layout the program runs in.
  const std::string beside = folder + UsbLibrary::kFileName;
  const std::string privateFolder = folder + kLibraryFolderFromPrograms;
  if (::access(beside.c_str(), F_OK) == 0) return beside;
  const std::string installed = privateFolder + UsbLibrary::kFileName;
  if (::access(installed.c_str(), F_OK) == 0 || ::access(privateFolder.c_str(), F_OK) == 0)
    return installed;
  return beside;
}

int UsbBinding::LoadUsbLibrary() {
  if (library_.Loaded()) return kUsbBindOk;
  const int code = library_.Load(LibraryPath());
  if (code == kUsbBindNotLoaded) {
    DebugLogF("Cannot load USB dll [Error: %u]", static_cast<unsigned>(library_.LoadError()));
    DebugLogF("\n USB library: %s\n", library_.LoadErrorText().c_str());
  } else if (code == kUsbBindBad) {
    DebugLogF("\n USB library: %s\n", library_.LoadErrorText().c_str());
  }
  return code;
}

void UsbBinding::UnloadUsbLibrary() {
  if (usbOpened_) CloseWrapper(0);
  library_.Unload();
}

int UsbBinding::CloseWrapper(int keepActive) {
  if (keepActive == 0) usbMode_ = false;
  const int result = library_.close != nullptr ? library_.close(keepActive) : -1;
  usbOpened_ = false;
  return result;
}

int UsbBinding::Open() {
  int code = LoadUsbLibrary();
  if (code == kUsbBindOk) {
    usbMode_ = true;
    usbReplyPending_ = false;
    const std::string& folder = DataFolder();
    // Without a known folder the library keeps no log file rather than one in the working folder.
    const std::string logPath = folder.empty() ? std::string() : folder + kUsbLogFileName;
    const std::uint8_t trace = DebugMode() ? 1 : 0;
    code = library_.init(consoleTraceAllowed_ ? trace : 0, trace, logPath.c_str());
  }
  usbOpened_ = code == kUsbBindOk;
  return code;
}

void UsbBinding::SendFrame(const std::uint8_t* frame, std::size_t count) {
  TraceByte(0, TraceFlush);
  DebugLog(" OutS- ");
  watcher_.ResetFrame();

  // Bytes still held from before this request cannot belong to its reply: take them out of
  // the library's buffer so that they are not read as the start of the reply.
  if (library_.get != nullptr) {
    std::vector<std::uint8_t> scratch(HIDLINK_RECEIVE_BUFFER_SIZE);
    unsigned dropped = 0;
    for (int n; (n = library_.get(scratch.data())) > 0;) dropped += static_cast<unsigned>(n);
    if (dropped > 0) DebugLogF("\n USB: %u bytes received before the request discarded ", dropped);
  }

  // The library takes the frame's length from its terminating zero.
  std::vector<std::uint8_t> copy(std::max<std::size_t>(count + 1, 220), 0);
  const MaskRange mask = PasswordBytesOfRequest(frame, count);
  for (std::size_t i = 0; i < count; ++i) {
    copy[i] = frame[i];
    const bool masked = mask.count > 0 && i >= mask.first && i < mask.first + mask.count;
    TraceByte(frame[i], TraceSent, masked);
  }

  DebugLog(" OutS1- ");
  if (library_.send != nullptr) library_.send(copy.data(), static_cast<std::int32_t>(count));
  DebugLog(" -OutS2 ");
  if (library_.getOpened != nullptr && library_.getOpened() != 0) {
    DebugLog(" -OutS3 ");
    usbReplyPending_ = true;
    library_.setRequest(1);
  }
  DebugLog(" -OutE ");
}

UsbBinding::ReceiveStatus UsbBinding::Receive(std::uint8_t* buffer, std::size_t& received,
                                              std::size_t expected, SteadyClock::time_point deadline) {
  received = 0;
  if (!usbMode_ || !usbReplyPending_ || library_.get == nullptr) return ReceiveStatus::NotPending;
  std::memset(buffer, 0, std::min<std::size_t>(expected, 4));

  AutoResetEvent& replyComplete = ReadUsbEvent();
  std::vector<std::uint8_t> scratch(HIDLINK_RECEIVE_BUFFER_SIZE);
  int pollMs = kUsbPollIntervalMinMs;
  while (!replyComplete.IsSet()) {
    // No log line and the reply stays pending: a late reply is still recognised by the next
    // receive.
    if (SteadyClock::now() > deadline) return ReceiveStatus::TimedOut;
    std::fill(scratch.begin(), scratch.end(), 0);
    const int fetched = library_.get(scratch.data());
    if (fetched <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
      pollMs = std::min(pollMs * 2, kUsbPollIntervalMaxMs);
      continue;
    }
    pollMs = kUsbPollIntervalMinMs;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(fetched), scratch.size());
    DebugLogF("\n GET_USB_PACKET: %u %u", static_cast<unsigned>(n), static_cast<unsigned>(received));
    for (std::size_t i = 0; i < n; ++i) {
      // Bytes that trail the complete reply in the same fetch are not part of it.
      if (replyComplete.IsSet()) break;
      // Like the serial read, never more than the expected count reaches the caller.
      if (received < expected) buffer[received++] = scratch[i];
      FrameWatcher(scratch[i], expected);
    }
  }
  replyComplete.Reset();
  return ReceiveStatus::Complete;
}

void UsbBinding::FrameWatcher(std::uint8_t byte, std::size_t expected) {
  if (!watcher_.Feed(byte, expected)) return;
  if (usbMode_) {
    usbReplyPending_ = false;
    if (library_.setRequest != nullptr) library_.setRequest(0);
  }
  ReadUsbEvent().Set();
}

void UsbBinding::Close() {
  if (CloseWrapper(0) == 0) UnloadUsbLibrary();
  // A reply still pending from this connection has no meaning for the next one.
  usbReplyPending_ = false;
  watcher_ = UsbFrameWatcher();
  ReadUsbEvent().Reset();
}

// ---- The USB link as the link object's byte channel ----

namespace {

class UsbChannel final : public ByteChannel {
 public:
  explicit UsbChannel(const ChannelTimings& timings) : timings_(timings) {
    timings_.replyMs = timings.usbReplyMs;
  }
  ~UsbChannel() override { Close(); }
  UsbChannel(const UsbChannel&) = delete;
  UsbChannel& operator=(const UsbChannel&) = delete;

  // The USB link is opened by OpenUsbChannel, never by device name.
  ChannelResult Open(const std::string&, unsigned) override {
    return ChannelResult{ChannelStatus::Failed, EINVAL, 0};
  }
  bool IsOpen() const override { return !closed_ && UsbBinding::Instance().UsbMode(); }
  // Nothing to discard: bytes held before a request are dropped when it is sent.
  ChannelResult Purge() override { return {}; }
  ChannelResult Write(const std::uint8_t* bytes, std::size_t count) override {
    if (closed_) return ChannelResult{ChannelStatus::Failed, EBADF, 0};
    UsbBinding::Instance().SendFrame(bytes, count);
    return ChannelResult{ChannelStatus::Ok, 0, count};
  }
  ChannelResult Read(std::uint8_t* buffer, std::size_t expected,
                     SteadyClock::time_point deadline) override {
    if (closed_) return ChannelResult{ChannelStatus::Failed, EBADF, 0};
    std::size_t received = 0;
    switch (UsbBinding::Instance().Receive(buffer, received, expected, deadline)) {
      case UsbBinding::ReceiveStatus::Complete: return ChannelResult{ChannelStatus::Ok, 0, received};
      case UsbBinding::ReceiveStatus::TimedOut:
        return ChannelResult{ChannelStatus::TimedOut, ETIMEDOUT, received};
      case UsbBinding::ReceiveStatus::NotPending:
        // No reply awaited (the adapter was not open after the send): there is no serial port
        // to read either.
        break;
    }
    return ChannelResult{ChannelStatus::Failed, EBADF, 0};
  }
  void Close() override {
    if (closed_) return;
    closed_ = true;
    UsbBinding::Instance().Close();
  }
  const ChannelTimings& Timings() const override { return timings_; }

 private:
  ChannelTimings timings_;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<ByteChannel> OpenUsbChannel(int& code, const ChannelTimings& timings) {
  UsbBinding& binding = UsbBinding::Instance();
  code = binding.Open();
  if (!binding.UsbMode()) return nullptr;
  return std::make_unique<UsbChannel>(timings);
}

}  // namespace marvolen
