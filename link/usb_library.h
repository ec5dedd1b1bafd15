// UsbLibrary: the USB transport library (libhidlink.so) loaded at run time and its six exported
// functions bound by name. This is the only place that calls dlopen/dlsym/dlclose; a port to
// another system swaps this class.
//
// The library is always loaded by a full path (never by a bare name, which the dynamic loader
// would look up along the system's library path), so the program uses the copy beside itself.
#pragma once

#include <string>

#include "hidlink/hidlink.h"

namespace marvolen {

// Result codes of binding the library.
constexpr int kUsbBindOk = 0;
constexpr int kUsbBindNotLoaded = 81;  // the file is missing or cannot be loaded
constexpr int kUsbBindBad = 82;        // an entry point is missing

class UsbLibrary {
 public:
  // File name of the library in the program folder.
  static constexpr const char* kFileName = "libhidlink.so";

  UsbLibrary() = default;
  ~UsbLibrary() { Unload(); }
  UsbLibrary(const UsbLibrary&) = delete;
  UsbLibrary& operator=(const UsbLibrary&) = delete;

  // Loads the library from `path` (when none is held yet) and binds the six entry points in the
  // order USB_COM_Init, USB_COM_Close, Send_USB_Packet, Get_USB_Packet, SetUSBRequest,
  // GetUSBOpened. Returns kUsbBindOk; kUsbBindNotLoaded with LoadError() and LoadErrorText()
  // saying why; or kUsbBindBad, with the library already released again.
  int Load(const std::string& path);
  // Forgets the entry points and releases the library.
  void Unload();

  bool Loaded() const { return handle_ != nullptr; }
  // System error number of the last failed load (ENOENT when the file is absent).
  int LoadError() const { return loadError_; }
  // The loader's own description of the last failed load or bind.
  const std::string& LoadErrorText() const { return loadErrorText_; }

  // Entry points; all null while unbound.
  USB_COM_Init_Fn init = nullptr;
  USB_COM_Close_Fn close = nullptr;
  Send_USB_Packet_Fn send = nullptr;
  Get_USB_Packet_Fn get = nullptr;
  SetUSBRequest_Fn setRequest = nullptr;
  GetUSBOpened_Fn getOpened = nullptr;

 private:
  void ForgetEntryPoints();

  void* handle_ = nullptr;
  int loadError_ = 0;
  std::string loadErrorText_;
};

}  // namespace marvolen
