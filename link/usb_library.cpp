#include "link/usb_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>

namespace marvolen {
namespace {

// Looks up one export; the cast from an object pointer to a function pointer is the documented
// way to use dlsym.
template <typename Fn>
bool Bind(void* handle, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(::dlsym(handle, name));
  return out != nullptr;
}

}  // namespace

int UsbLibrary::Load(const std::string& path) {
  if (handle_ == nullptr) {
    loadError_ = 0;
    loadErrorText_.clear();
    // Only a full path is ever handed to the loader.
    if (path.empty() || path.front() != '/') {
      loadError_ = ENOENT;
      loadErrorText_ = "no program folder to load the USB library from";
      return kUsbBindNotLoaded;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      loadError_ = errno;
      loadErrorText_ = path + ": not found";
      return kUsbBindNotLoaded;
    }
    (void)::dlerror();
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      // The loader gives a text, not a number: the file is there but is not a usable library.
      loadError_ = ENOEXEC;
      const char* why = ::dlerror();
      loadErrorText_ = why != nullptr ? why : path;
      return kUsbBindNotLoaded;
    }
  }
  const bool bound = Bind(handle_, "USB_COM_Init", init) && Bind(handle_, "USB_COM_Close", close) &&
                     Bind(handle_, "Send_USB_Packet", send) && Bind(handle_, "Get_USB_Packet", get) &&
                     Bind(handle_, "SetUSBRequest", setRequest) && Bind(handle_, "GetUSBOpened", getOpened);
  if (!bound) {
    const char* why = ::dlerror();
    loadErrorText_ = why != nullptr ? why : "an entry point is missing";
    Unload();
    return kUsbBindBad;
  }
  return kUsbBindOk;
}

void UsbLibrary::ForgetEntryPoints() {
  init = nullptr;
  close = nullptr;
  send = nullptr;
  get = nullptr;
  setRequest = nullptr;
  getOpened = nullptr;
}

void UsbLibrary::Unload() {
  ForgetEntryPoints();
  if (handle_ != nullptr) {
    ::dlclose(handle_);
    handle_ = nullptr;
  }
}

}  // namespace marvolen
