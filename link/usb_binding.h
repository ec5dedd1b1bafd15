// The USB side of the link: the main program's binding to the USB transport library.
//
// When the port is "USB" the link loads libhidlink.so at connect time from the program folder
// (the build tree) or from the private library folder of an installed copy,
// binds its six exports by name, opens the adapter through it and, at disconnect, closes the
// adapter and releases the library again. Frames go to the library as zero-terminated byte
// strings; reply bytes come back by polling the library's receive buffer, watched byte by byte
// for the end of the reply frame (UsbFrameWatcher), which signals the "ReadUsb" event.
//
// The binding's state is process-wide, as there is one link at a time. Unlike the serial
// channel it writes its own markers to the diagnostic log (" OutS- " ... " -OutE ", the fetched
// chunk sizes) and traces each frame a second time as it is handed to the library, so a USB
// trace shows what crossed into the library.
//
// Everything here runs on the thread that owns the link. The library's reader thread is only
// reached through its exports.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "link/byte_channel.h"
#include "link/usb_frame_watcher.h"
#include "link/usb_library.h"

namespace marvolen {

// Result codes of the open: kUsbBindOk (0), kUsbBindNotLoaded (81), kUsbBindBad (82), or the
// library's own open result (98: no adapter attached; 4, 5: resource failures).
constexpr int kUsbAdapterNotConnected = 98;

// Intervals at which the receive loop looks into the library's buffer. The library offers no
// notification, so the wait sleeps between polls rather than spinning: 1 ms after bytes came in
// (the rest of a reply usually follows within milliseconds), doubling while nothing arrives, up
// to the longest interval. A reply is thus handed over at most that much after it completed.
constexpr int kUsbPollIntervalMinMs = 1;
constexpr int kUsbPollIntervalMaxMs = 5;

class UsbBinding {
 public:
  // The one binding of the process.
  static UsbBinding& Instance();

  // Loads and binds the library from ProgramFolder(): kUsbBindOk, kUsbBindNotLoaded (logged as
  // "Cannot load USB dll [Error: %u]") or kUsbBindBad. Does nothing when it is already bound.
  int LoadUsbLibrary();
  // Closes the adapter when the library is bound, forgets the entry points and releases the
  // library.
  void UnloadUsbLibrary();
  // USB_COM_Close with the keep-active flag; a full close (0) ends USB mode. Returns the
  // library's result, or -1 when it is not bound.
  int CloseWrapper(int keepActive);

  // Loads the library, enters USB mode and opens the adapter; returns the code (see above). The
  // binding stays in USB mode when only the adapter failed to open: the library retries the
  // open on every send. (The link writes the "Cannot open USB communication" line.)
  int Open();

  // Hands a frame to the library (the USB branch of the link's Send) and, when the library
  // reports the adapter open, marks a reply as pending. Frames must not contain the byte 0.
  void SendFrame(const std::uint8_t* frame, std::size_t count);

  enum class ReceiveStatus { Complete, TimedOut, NotPending };
  // The USB branch of the link's Receive: fetches bytes until the watcher reports a complete
  // reply or the deadline passes. At most `expected` bytes go into buffer; bytes that trail the
  // reply in the same fetch are dropped. `received` is set in every case.
  ReceiveStatus Receive(std::uint8_t* buffer, std::size_t& received, std::size_t expected,
                        SteadyClock::time_point deadline);

  // Passes one received byte to the watcher; at the end of a reply the pending mark is cleared
  // (also in the library) and the "ReadUsb" event is signalled.
  void FrameWatcher(std::uint8_t byte, std::size_t expected);

  // The USB branch of the link's Close: closes the adapter and releases the library.
  void Close();

  bool UsbMode() const { return usbMode_; }
  bool UsbReplyPending() const { return usbReplyPending_; }
  bool LibraryLoaded() const { return library_.Loaded(); }
  // Full path the library is loaded from: beside the program, else in the private library folder
  // (base/install_layout.h); never a bare name the loader would look up along its search path.
  static std::string LibraryPath();

  // Whether the library may write its trace lines to standard output in debug mode (its log
  // file is written either way). The command-line tool keeps standard output for results.
  void SetConsoleTrace(bool allowed) { consoleTraceAllowed_ = allowed; }

 private:
  UsbBinding() = default;

  UsbLibrary library_;
  bool usbMode_ = false;
  bool usbOpened_ = false;
  bool usbReplyPending_ = false;
  bool consoleTraceAllowed_ = true;
  UsbFrameWatcher watcher_;
};

// Opens the USB link and returns it as the link's byte channel. `code` receives the open code;
// no channel is returned when the library could not be loaded or bound (81, 82).
// `timings.usbReplyMs` is the reply wait of the channel.
std::unique_ptr<ByteChannel> OpenUsbChannel(int& code, const ChannelTimings& timings);

}  // namespace marvolen
