// The 71 exports of tyvo.dll. Each one decodes its arguments for the journal
// and hands its work to the library through RunCall.

#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>

#include "call.h"
#include "journal_args.h"
#include "library.h"
#include "text.h"
#include "tyvo/tyvo_api.h"

// Expands to one compile-time check per entry of TYVO_EXPORTS: the type of &TyvoGetVersion, for
// example, must equal TyvoGetVersionFn. Here result and params go unused, and a declaration that
// drifts from its pointer type stops the build.
#define TYVO_CHECK_SIGNATURE(result, name, params) \
  static_assert(std::is_same_v<decltype(&name), name##Fn>);
TYVO_EXPORTS(TYVO_CHECK_SIGNATURE)
#undef TYVO_CHECK_SIGNATURE

namespace {

using nlohmann::json;
using tyvo_sim::DmesgObject;
using tyvo_sim::ForwarderObject;
using tyvo_sim::HcsConf;
using tyvo_sim::Library;
using tyvo_sim::RunCall;
namespace ja = tyvo_sim::journal_args;

// Five units plus the NUL, so TyvoGetVersion asks for 6: a caller that offers 5 gets
// kTyvoErrorInsufficientBuffer and finds 6 in units.
constexpr wchar_t kVersion[] = L"1.0.0";

Library& Lib() { return Library::Instance(); }

// Text out-parameter: `units` holds the capacity and receives the units
// needed, NUL included.
int32_t CopyText(std::wstring_view text, wchar_t* buffer, uint32_t* units, json& out) {
  // Without units there is nowhere to store the needed size, so even a good buffer is refused.
  if (units == nullptr) {
    return kTyvoErrorInvalidParameter;
  }
  auto needed = static_cast<uint32_t>(text.size() + 1);
  // Compared before *units is overwritten, as afterwards the caller's capacity is gone. A null
  // buffer never fits, which makes it the way to ask for the size.
  bool fits = buffer != nullptr && *units >= needed;
  *units = needed;
  out["units"] = needed;
  // RunCall takes this like other nonzero results, so a plain size query also logs a warning.
  if (!fits) {
    return kTyvoErrorInsufficientBuffer;
  }
  // memcpy counts bytes, hence the factor. The view promises no NUL behind its text, so the
  // terminator is written on its own.
  std::memcpy(buffer, text.data(), text.size() * sizeof(wchar_t));
  buffer[text.size()] = L'\0';
  // Taken from the caller's buffer, so the journal holds what was delivered rather than what was
  // meant.
  out["text"] = ja::Text(buffer, needed);
  return kTyvoOk;
}

// Shared body of the getters for one number. T comes from the caller's pointer, so whatever get
// returns is converted to the width of the out-parameter. A null pointer is answered before the
// handle is looked at, so with both wrong the caller gets kTyvoErrorInvalidParameter.
template <typename T, typename Get>
int32_t ReadValue(TyvoConfHandle conf, T* value, json& out, Get get) {
  if (value == nullptr) {
    return kTyvoErrorInvalidParameter;
  }
  // get works on the configuration that ReadConf hands to the callback; if ReadConf does not call
  // back, *value and the journal's out stay untouched.
  return Lib().ReadConf(conf, [&](const HcsConf& c) {
    *value = get(c);
    out["value"] = *value;
    return kTyvoOk;
  });
}

// Common path of the configuration setters. Checking the new value is left to the HcsConf method
// called in change. The text in what is handed to UpdateConf along with it; it stays null except
// for the network mode, the disk grant and the default network.
int32_t Update(TyvoConfHandle conf, const std::function<int32_t(HcsConf&)>& change,
               const wchar_t* what = nullptr) {
  return Lib().UpdateConf(conf, change, what);
}

// Read while the arguments are gathered, before CopyText overwrites the count: args then shows the
// capacity offered and out the units needed. A null pointer becomes JSON null.
json Units(const uint32_t* units) { return units ? json(*units) : json(nullptr); }

}  // namespace

// ---- library

int32_t TyvoGetVersion(wchar_t* buffer, uint32_t* units) {
  // __func__ is the export's own name, under which the fault plan is asked and the journal lists
  // the call; renaming a function changes both. The lambdas here may capture parameters by
  // reference, because RunCall runs the work before it returns and keeps no copy.
  return RunCall(__func__, {{"buffer", ja::Pointer(buffer)}, {"units", Units(units)}},
                 [&](json& out) { return CopyText(kVersion, buffer, units, out); });
}

// The answer is fixed at 1 and nothing on the machine is asked. The null check belongs to the
// work, so an injected error comes back before it.
int32_t TyvoHcsGetAvailability(int32_t* available) {
  return RunCall(__func__, {{"available", ja::Pointer(available)}}, [&](json& out) {
    if (available == nullptr) {
      return kTyvoErrorInvalidParameter;
    }
    *available = 1;
    out["available"] = 1;
    return kTyvoOk;
  });
}

int32_t TyvoRegisterReportFn(TyvoReportFn fn) {
  // A function pointer does not convert to const void* by itself, so the cast is there for the
  // journal, which gets the address; the library gets fn unchanged.
  return RunCall(__func__, {{"fn", ja::Pointer(reinterpret_cast<const void*>(fn))}},
                 [&](json&) { return Lib().RegisterReportFn(fn); });
}

int32_t TyvoRegisterLogFn(TyvoLogFn fn) {
  return RunCall(__func__, {{"fn", ja::Pointer(reinterpret_cast<const void*>(fn))}},
                 [&](json&) { return Lib().RegisterLogFn(fn); });
}

int32_t TyvoSetLoggerLevel(int32_t level) {
  return RunCall(__func__, {{"level", level}}, [&](json&) { return Lib().SetLoggerLevel(level); });
}

#if !defined(TYVO_WITHOUT_SET_PIPE_PORT)
int32_t TyvoSetPipePort(uint32_t port) {
  return RunCall(__func__, {{"port", port}}, [&](json&) { return Lib().SetPipePort(port); });
}
#endif

// ---- forwarder

int32_t TyvoNewLdtForwarder(TyvoForwarderHandle* forwarder) {
  // args shows where the handle is to go, out the handle itself. Under a partial fault the work
  // still runs, so a handle may have been made and stored although the caller gets an error; out
  // is the place to find it.
  return RunCall(__func__, {{"forwarder", ja::Pointer(forwarder)}}, [&](json& out) {
    int32_t result = Lib().NewForwarder(forwarder);
    // *forwarder is read after success alone; on failure it may be null or hold whatever the
    // caller left there.
    if (result == kTyvoOk) {
      out["forwarder"] = ja::Handle(*forwarder);
    }
    return result;
  });
}

int32_t TyvoFreeLdtForwarder(TyvoForwarderHandle forwarder) {
  return RunCall(__func__, {{"forwarder", ja::Handle(forwarder)}},
                 [&](json&) { return Lib().FreeForwarder(forwarder); });
}

int32_t TyvoStartLdtForwarder(TyvoForwarderHandle forwarder, const GUID* vm_id,
                              uint32_t vsock_port) {
  return RunCall(__func__,
                 {{"forwarder", ja::Handle(forwarder)},
                  {"vm_id", ja::Guid(vm_id)},
                  {"vsock_port", vsock_port}},
                 [&](json&) {
                   // The change is handed in as a function, so f is used for no longer than
                   // UpdateForwarder lends it; vm_id and the port go to Start unchecked.
                   return Lib().UpdateForwarder(
                       forwarder, [&](ForwarderObject& f) { return f.Start(vm_id, vsock_port); });
                 });
}

int32_t TyvoStopLdtForwarder(TyvoForwarderHandle forwarder) {
  return RunCall(__func__, {{"forwarder", ja::Handle(forwarder)}}, [&](json&) {
    return Lib().UpdateForwarder(forwarder, [](ForwarderObject& f) { return f.Stop(); });
  });
}

int32_t TyvoSetLdtForwarderId(TyvoForwarderHandle forwarder, uint32_t id) {
  return RunCall(__func__, {{"forwarder", ja::Handle(forwarder)}, {"id", id}}, [&](json&) {
    return Lib().UpdateForwarder(forwarder, [&](ForwarderObject& f) { return f.SetId(id); });
  });
}

int32_t TyvoSetRenderRefcountCallback(TyvoForwarderHandle forwarder, bool enable) {
  return RunCall(__func__, {{"forwarder", ja::Handle(forwarder)}, {"enable", enable}}, [&](json&) {
    return Lib().UpdateForwarder(
        forwarder, [&](ForwarderObject& f) { return f.SetRenderRefcountCallback(enable); });
  });
}

// ---- configuration

int32_t TyvoNewHcsVmConf(TyvoConfHandle* conf) {
  return RunCall(__func__, {{"conf", ja::Pointer(conf)}}, [&](json& out) {
    int32_t result = Lib().NewConf(conf);
    if (result == kTyvoOk) {
      out["conf"] = ja::Handle(*conf);
    }
    return result;
  });
}

int32_t TyvoFreeHcsVmConf(TyvoConfHandle conf) {
  return RunCall(__func__, {{"conf", ja::Handle(conf)}},
                 [&](json&) { return Lib().FreeConf(conf); });
}

int32_t TyvoGetHcsVmGuid(TyvoConfHandle conf, GUID* vm_id) {
  // Getters journal the address of an out-parameter, setters the value behind their input: before
  // the call the memory at vm_id may hold anything.
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"vm_id", ja::Pointer(vm_id)}},
                 [&](json& out) {
                   if (vm_id == nullptr) {
                     return kTyvoErrorInvalidParameter;
                   }
                   // A configuration without a GUID is no error: the caller gets a GUID of zeros
                   // and kTyvoOk, so the result alone does not tell that none was set.
                   return Lib().ReadConf(conf, [&](const HcsConf& c) {
                     *vm_id = c.Guid().value_or(GUID{});
                     out["vm_id"] = ja::Guid(vm_id);
                     return kTyvoOk;
                   });
                 });
}

int32_t TyvoSetHcsVmGuid(TyvoConfHandle conf, const GUID* vm_id) {
  // The GUID is journaled from the caller's memory before the work, so a value that SetGuid
  // refuses is on record too.
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"vm_id", ja::Guid(vm_id)}},
                 [&](json&) { return Update(conf, [&](HcsConf& c) { return c.SetGuid(vm_id); }); });
}

int32_t TyvoGetHcsVmBootDiskIndex(TyvoConfHandle conf, uint16_t* index) {
  return RunCall(
      __func__, {{"conf", ja::Handle(conf)}, {"index", ja::Pointer(index)}}, [&](json& out) {
        return ReadValue(conf, index, out, [](const HcsConf& c) { return c.BootDiskIndex(); });
      });
}

int32_t TyvoSetHcsVmBootDiskIndex(TyvoConfHandle conf, uint16_t index) {
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"index", index}}, [&](json&) {
    return Update(conf, [&](HcsConf& c) { return c.SetBootDiskIndex(index); });
  });
}

int32_t TyvoGetHcsVmNetworkMode(TyvoConfHandle conf, int32_t* mode) {
  return RunCall(
      __func__, {{"conf", ja::Handle(conf)}, {"mode", ja::Pointer(mode)}}, [&](json& out) {
        return ReadValue(conf, mode, out, [](const HcsConf& c) { return c.NetworkMode(); });
      });
}

int32_t TyvoSetHcsVmNetworkMode(TyvoConfHandle conf, int32_t mode) {
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"mode", mode}}, [&](json&) {
    return Update(
        conf, [&](HcsConf& c) { return c.SetNetworkMode(mode); }, L"network mode changed");
  });
}

int32_t TyvoSetHcsVmNetworkMacAddress(TyvoConfHandle conf, const wchar_t* mac) {
  return RunCall(
      __func__, {{"conf", ja::Handle(conf)}, {"mac", ja::Text(mac, HcsConf::kMaxNameUnits)}},
      [&](json&) { return Update(conf, [&](HcsConf& c) { return c.SetMacAddress(mac); }); });
}

int32_t TyvoAddHcsVmPortMappingItem(TyvoConfHandle conf, uint32_t protocol, uint16_t host_port,
                                    uint16_t guest_port) {
  return RunCall(__func__,
                 {{"conf", ja::Handle(conf)},
                  {"protocol", protocol},
                  {"host_port", host_port},
                  {"guest_port", guest_port}},
                 [&](json&) {
                   // The port types keep both numbers within 0 to 65535; protocol is a full 32-bit
                   // number and goes to AddPortMapping as it came.
                   return Update(conf, [&](HcsConf& c) {
                     return c.AddPortMapping(protocol, host_port, guest_port);
                   });
                 });
}

int32_t TyvoGetHcsVmComPortCount(TyvoConfHandle conf, uint32_t* count) {
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"count", ja::Pointer(count)}},
                 [&](json& out) {
                   return ReadValue(conf, count, out, [](const HcsConf& c) {
                     return static_cast<uint32_t>(c.ComPorts().size());
                   });
                 });
}

int32_t TyvoRemoveHcsVmComPort(TyvoConfHandle conf, uint32_t index) {
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"index", index}}, [&](json&) {
    // The index goes on unchecked, unlike in TyvoGetHcsVmComPort, which indexes the list itself
    // and so must test it first.
    return Update(conf, [&](HcsConf& c) { return c.RemoveComPort(index); });
  });
}

int32_t TyvoAddHcsVmComPort(TyvoConfHandle conf, const wchar_t* name) {
  return RunCall(
      __func__, {{"conf", ja::Handle(conf)}, {"name", ja::Text(name, HcsConf::kMaxNameUnits)}},
      [&](json&) { return Update(conf, [&](HcsConf& c) { return c.AddComPort(name); }); });
}

int32_t TyvoGetHcsVmComPort(TyvoConfHandle conf, uint32_t index, wchar_t* buffer, uint32_t* units) {
  return RunCall(__func__,
                 {{"conf", ja::Handle(conf)},
                  {"index", index},
                  {"buffer", ja::Pointer(buffer)},
                  {"units", Units(units)}},
                 [&](json& out) {
                   return Lib().ReadConf(conf, [&](const HcsConf& c) {
                     // Tested inside ReadConf, against the same list that is indexed next: with
                     // two ports, 0 and 1 pass and 2 is refused. It also comes before the checks
                     // of CopyText, so a bad index leaves units as it was.
                     if (index >= c.ComPorts().size()) {
                       return kTyvoErrorInvalidIndex;
                     }
                     return CopyText(c.ComPorts()[index], buffer, units, out);
                   });
                 });
}

int32_t TyvoSetHcsVmComPort(TyvoConfHandle conf, uint32_t index, const wchar_t* name) {
  return RunCall(
      __func__,
      {{"conf", ja::Handle(conf)},
       {"index", index},
       {"name", ja::Text(name, HcsConf::kMaxNameUnits)}},
      [&](json&) { return Update(conf, [&](HcsConf& c) { return c.SetComPort(index, name); }); });
}

int32_t TyvoGetHcsVmUefiSerial(TyvoConfHandle conf, uint32_t* port) {
  return RunCall(
      __func__, {{"conf", ja::Handle(conf)}, {"port", ja::Pointer(port)}}, [&](json& out) {
        // Reads the setting that TyvoSetHcsVmUefiComPort writes, in spite of the different names
        // of the pair.
        return ReadValue(conf, port, out, [](const HcsConf& c) { return c.UefiComPort(); });
      });
}

int32_t TyvoSetHcsVmUefiComPort(TyvoConfHandle conf, uint32_t port) {
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"port", port}}, [&](json&) {
    return Update(conf, [&](HcsConf& c) { return c.SetUefiComPort(port); });
  });
}

int32_t TyvoGetHcsVmProcessorCount(TyvoConfHandle conf, uint32_t* count) {
  return RunCall(
      __func__, {{"conf", ja::Handle(conf)}, {"count", ja::Pointer(count)}}, [&](json& out) {
        return ReadValue(conf, count, out, [](const HcsConf& c) { return c.ProcessorCount(); });
      });
}

int32_t TyvoSetHcsVmProcessorCount(TyvoConfHandle conf, uint32_t count) {
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"count", count}}, [&](json&) {
    return Update(conf, [&](HcsConf& c) { return c.SetProcessorCount(count); });
  });
}

int32_t TyvoGetHcsVmMemorySize(TyvoConfHandle conf, uint64_t* size_mb) {
  // The size is in megabytes and 64 bits wide, here and in the setter; a host that reserves 32
  // bits for it would have the memory behind overwritten.
  return RunCall(
      __func__, {{"conf", ja::Handle(conf)}, {"size_mb", ja::Pointer(size_mb)}}, [&](json& out) {
        return ReadValue(conf, size_mb, out, [](const HcsConf& c) { return c.MemorySizeMb(); });
      });
}

int32_t TyvoSetHcsVmMemorySize(TyvoConfHandle conf, uint64_t size_mb) {
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"size_mb", size_mb}}, [&](json&) {
    return Update(conf, [&](HcsConf& c) { return c.SetMemorySize(size_mb); });
  });
}

int32_t TyvoAddHcsVmShareFolder(TyvoConfHandle conf, const TyvoHcsVmShareFolder* folder) {
  // ja::ShareFolder is given the struct itself, since it is input here; TyvoGetHcsVmShareFolder
  // journals the address in args and the struct in out.
  return RunCall(
      __func__, {{"conf", ja::Handle(conf)}, {"folder", ja::ShareFolder(folder)}},
      [&](json&) { return Update(conf, [&](HcsConf& c) { return c.AddShareFolder(folder); }); });
}

int32_t TyvoRemoveHcsVmShareFolder(TyvoConfHandle conf, uint32_t index) {
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"index", index}}, [&](json&) {
    return Update(conf, [&](HcsConf& c) { return c.RemoveShareFolder(index); });
  });
}

int32_t TyvoGetHcsVmShareFolderCount(TyvoConfHandle conf, uint32_t* count) {
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"count", ja::Pointer(count)}},
                 [&](json& out) {
                   return ReadValue(conf, count, out, [](const HcsConf& c) {
                     return static_cast<uint32_t>(c.ShareFolders().size());
                   });
                 });
}

int32_t TyvoGetHcsVmShareFolder(TyvoConfHandle conf, uint32_t index, TyvoHcsVmShareFolder* folder) {
  return RunCall(__func__,
                 {{"conf", ja::Handle(conf)}, {"index", index}, {"folder", ja::Pointer(folder)}},
                 [&](json& out) {
                   if (folder == nullptr) {
                     return kTyvoErrorInvalidParameter;
                   }
                   return Lib().ReadConf(conf, [&](const HcsConf& c) {
                     if (index >= c.ShareFolders().size()) {
                       return kTyvoErrorInvalidIndex;
                     }
                     const auto& share = c.ShareFolders()[index];
                     *folder = {};
                     // copy adds no NUL, but *folder was zeroed and the limit leaves out one unit,
                     // so the text ends properly. A name of kTyvoShareNameUnits units or more is
                     // cut to one less, still with kTyvoOk.
                     share.name.copy(folder->name, kTyvoShareNameUnits - 1);
                     share.path.copy(folder->path, kTyvoPathUnits - 1);
                     folder->port = share.port;
                     out["folder"] = ja::ShareFolder(folder);
                     return kTyvoOk;
                   });
                 });
}

int32_t TyvoAddHcsVmDisk(TyvoConfHandle conf, const TyvoHcsVmDisk* disk) {
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"disk", ja::Disk(disk)}},
                 [&](json&) { return Update(conf, [&](HcsConf& c) { return c.AddDisk(disk); }); });
}

int32_t TyvoGrantHcsVmDiskPermission(TyvoConfHandle conf) {
  // Takes no index, so the grant is asked for the configuration as a whole rather than for one
  // disk.
  return RunCall(__func__, {{"conf", ja::Handle(conf)}}, [&](json&) {
    return Update(
        conf, [](HcsConf& c) { return c.GrantDiskPermission(); }, L"disk access granted");
  });
}

int32_t TyvoRemoveHcsVmDisk(TyvoConfHandle conf, uint32_t index) {
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"index", index}}, [&](json&) {
    return Update(conf, [&](HcsConf& c) { return c.RemoveDisk(index); });
  });
}

int32_t TyvoGetHcsVmDiskCount(TyvoConfHandle conf, uint32_t* count) {
  return RunCall(
      __func__, {{"conf", ja::Handle(conf)}, {"count", ja::Pointer(count)}}, [&](json& out) {
        return ReadValue(conf, count, out,
                         [](const HcsConf& c) { return static_cast<uint32_t>(c.Disks().size()); });
      });
}

int32_t TyvoGetHcsVmDisk(TyvoConfHandle conf, uint32_t index, TyvoHcsVmDisk* disk) {
  return RunCall(__func__,
                 {{"conf", ja::Handle(conf)}, {"index", index}, {"disk", ja::Pointer(disk)}},
                 [&](json& out) {
                   if (disk == nullptr) {
                     return kTyvoErrorInvalidParameter;
                   }
                   return Lib().ReadConf(conf, [&](const HcsConf& c) {
                     if (index >= c.Disks().size()) {
                       return kTyvoErrorInvalidIndex;
                     }
                     const auto& entry = c.Disks()[index];
                     *disk = {};
                     // As with the share folder, the zeroed struct supplies the NUL and a longer
                     // path is cut.
                     entry.path.copy(disk->path, kTyvoPathUnits - 1);
                     disk->read_only = entry.read_only ? 1 : 0;
                     disk->use_host_io_cache = entry.use_host_io_cache ? 1 : 0;
                     out["disk"] = ja::Disk(disk);
                     return kTyvoOk;
                   });
                 });
}

int32_t TyvoAddPciDevice(TyvoConfHandle conf, TyvoPciDeviceKind kind) {
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"kind", ja::PciKind(kind)}}, [&](json&) {
    return Update(conf, [&](HcsConf& c) { return c.AddPciDevice(kind); });
  });
}

int32_t TyvoGetHcsSocketSddl(TyvoConfHandle conf, wchar_t* buffer, uint32_t* units) {
  return RunCall(
      __func__,
      {{"conf", ja::Handle(conf)}, {"buffer", ja::Pointer(buffer)}, {"units", Units(units)}},
      [&](json& out) {
        // A caller can come twice, first with a null buffer for the size and then with room for
        // it. The two are separate reads, so a longer SDDL set in between makes the second fail
        // too, with the new size in units.
        return Lib().ReadConf(
            conf, [&](const HcsConf& c) { return CopyText(c.SocketSddl(), buffer, units, out); });
      });
}

int32_t TyvoSetHcsSocketSddl(TyvoConfHandle conf, const wchar_t* sddl) {
  return RunCall(
      __func__, {{"conf", ja::Handle(conf)}, {"sddl", ja::Text(sddl, HcsConf::kMaxSddlUnits)}},
      [&](json&) { return Update(conf, [&](HcsConf& c) { return c.SetSocketSddl(sddl); }); });
}

int32_t TyvoSetHcsDefaultSocketSddl(TyvoConfHandle conf) {
  return RunCall(__func__, {{"conf", ja::Handle(conf)}}, [&](json&) {
    return Update(conf, [](HcsConf& c) { return c.SetDefaultSocketSddl(); });
  });
}

int32_t TyvoSetHcsVmMemoryDeferredCommit(TyvoConfHandle conf, bool enable) {
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"enable", enable}}, [&](json&) {
    return Update(conf, [&](HcsConf& c) { return c.SetMemoryDeferredCommit(enable); });
  });
}

int32_t TyvoSetHcsVmMemoryColdDiscardHint(TyvoConfHandle conf, bool enable) {
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"enable", enable}}, [&](json&) {
    return Update(conf, [&](HcsConf& c) { return c.SetMemoryColdDiscardHint(enable); });
  });
}

int32_t TyvoSetEngineVariant(TyvoConfHandle conf, int32_t variant) {
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"variant", variant}}, [&](json&) {
    return Update(conf, [&](HcsConf& c) { return c.SetEngineVariant(variant); });
  });
}

int32_t TyvoSetHcsTerminateOnLastHandleClosed(TyvoConfHandle conf, bool enable) {
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"enable", enable}}, [&](json&) {
    return Update(conf, [&](HcsConf& c) { return c.SetTerminateOnLastHandleClosed(enable); });
  });
}

int32_t TyvoNewHcsVmNetWork(TyvoConfHandle conf) {
  // Despite New in its name no handle comes back: there is no out-parameter, and the work is a
  // change to the configuration like that of a setter.
  return RunCall(__func__, {{"conf", ja::Handle(conf)}}, [&](json&) {
    return Update(
        conf, [](HcsConf& c) { return c.CreateDefaultNetwork(); }, L"default network created");
  });
}

// ---- kernel-log capture

int32_t TyvoNewHcsVmDmesg(TyvoDmesgHandle* dmesg) {
  // A DmesgObject begins with 1 MiB per file, ten files and both names empty, so the pipe and file
  // names are to be set before the capture is started.
  return RunCall(__func__, {{"dmesg", ja::Pointer(dmesg)}}, [&](json& out) {
    int32_t result = Lib().NewDmesg(dmesg);
    if (result == kTyvoOk) {
      out["dmesg"] = ja::Handle(*dmesg);
    }
    return result;
  });
}

int32_t TyvoFreeHcsVmDmesg(TyvoDmesgHandle dmesg) {
  return RunCall(__func__, {{"dmesg", ja::Handle(dmesg)}},
                 [&](json&) { return Lib().FreeDmesg(dmesg); });
}

int32_t TyvoSetHcsVmDmesgPipename(TyvoDmesgHandle dmesg, const wchar_t* pipe_name) {
  return RunCall(__func__,
                 {{"dmesg", ja::Handle(dmesg)},
                  {"pipe_name", ja::Text(pipe_name, DmesgObject::kMaxPipeNameUnits)}},
                 [&](json&) {
                   // DmesgObject has no lock of its own, so d is touched inside UpdateDmesg and
                   // not kept beyond it.
                   return Lib().UpdateDmesg(dmesg, [&](DmesgObject& d) {
                     auto text = tyvo_sim::BoundedText(pipe_name, DmesgObject::kMaxPipeNameUnits);
                     // Either no text or an empty one is refused before the assignment, so the
                     // earlier name stays.
                     if (!text || text->empty()) {
                       return kTyvoErrorInvalidParameter;
                     }
                     d.pipe_name = *text;
                     return kTyvoOk;
                   });
                 });
}

int32_t TyvoSetHcsVmDmesgFilename(TyvoDmesgHandle dmesg, const wchar_t* file_name) {
  return RunCall(__func__,
                 {{"dmesg", ja::Handle(dmesg)},
                  {"file_name", ja::Text(file_name, DmesgObject::kMaxFileNameUnits)}},
                 [&](json&) {
                   return Lib().UpdateDmesg(dmesg, [&](DmesgObject& d) {
                     auto text = tyvo_sim::BoundedText(file_name, DmesgObject::kMaxFileNameUnits);
                     // Same rule as for the pipe name, with 32767 units allowed in place of 256.
                     if (!text || text->empty()) {
                       return kTyvoErrorInvalidParameter;
                     }
                     d.file_name = *text;
                     return kTyvoOk;
                   });
                 });
}

int32_t TyvoSetHcsVmDmesgFileMaxSize(TyvoDmesgHandle dmesg, uint32_t bytes) {
  return RunCall(__func__, {{"dmesg", ja::Handle(dmesg)}, {"bytes", bytes}}, [&](json&) {
    return Lib().UpdateDmesg(dmesg, [&](DmesgObject& d) {
      // Zero is refused, and other values down to a single byte are taken. The limit is for one
      // file, not for the set.
      if (bytes == 0) {
        return kTyvoErrorInvalidParameter;
      }
      d.max_size = bytes;
      return kTyvoOk;
    });
  });
}

int32_t TyvoSetHcsVmDmesgFileMaxCount(TyvoDmesgHandle dmesg, uint32_t count) {
  return RunCall(__func__, {{"dmesg", ja::Handle(dmesg)}, {"count", count}}, [&](json&) {
    return Lib().UpdateDmesg(dmesg, [&](DmesgObject& d) {
      // Allows 1 to 1000, counting the current file: 1 keeps just that one, 10 adds file.1 to
      // file.9.
      if (count == 0 || count > DmesgObject::kMaxCount) {
        return kTyvoErrorInvalidParameter;
      }
      d.max_count = count;
      return kTyvoOk;
    });
  });
}

int32_t TyvoStartHcsVmDmesg(TyvoDmesgHandle dmesg) {
  // The settings are not arguments here; they are the ones the setters left in the object.
  return RunCall(__func__, {{"dmesg", ja::Handle(dmesg)}},
                 [&](json&) { return Lib().StartDmesg(dmesg); });
}

int32_t TyvoStopHcsVmDmesg(TyvoDmesgHandle dmesg) {
  return RunCall(__func__, {{"dmesg", ja::Handle(dmesg)}},
                 [&](json&) { return Lib().StopDmesg(dmesg); });
}

int32_t TyvoGetHcsVmDmesgStopCode(TyvoDmesgHandle dmesg, int32_t* code) {
  return RunCall(__func__, {{"dmesg", ja::Handle(dmesg)}, {"code", ja::Pointer(code)}},
                 [&](json& out) {
                   // Two numbers come back: the result says whether the question was answered,
                   // *code how the capture fared, so a nonzero code can go with kTyvoOk.
                   int32_t result = Lib().GetDmesgStopCode(dmesg, code);
                   if (result == kTyvoOk) {
                     out["code"] = *code;
                   }
                   return result;
                 });
}

// ---- VM

int32_t TyvoNewHcsVm(TyvoConfHandle conf, TyvoVmHandle* vm) {
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"vm", ja::Pointer(vm)}}, [&](json& out) {
    int32_t result = Lib().NewVm(conf, vm);
    if (result == kTyvoOk) {
      out["vm"] = ja::Handle(*vm);
    }
    return result;
  });
}

int32_t TyvoFreeHcsVm(TyvoVmHandle vm) {
  return RunCall(__func__, {{"vm", ja::Handle(vm)}}, [&](json&) { return Lib().FreeVm(vm); });
}

int32_t TyvoStartHcsVm(TyvoVmHandle vm) {
  return RunCall(__func__, {{"vm", ja::Handle(vm)}}, [&](json&) { return Lib().StartVm(vm); });
}

int32_t TyvoStopHcsVm(TyvoVmHandle vm) {
  return RunCall(__func__, {{"vm", ja::Handle(vm)}}, [&](json&) { return Lib().StopVm(vm); });
}

int32_t TyvoStopHcsVmByGuid(const GUID* vm_id) {
  // Names the VM by GUID, so the caller needs no handle; the GUID goes to the library as a
  // pointer, with no null check here.
  return RunCall(__func__, {{"vm_id", ja::Guid(vm_id)}},
                 [&](json&) { return Lib().StopVmByGuid(vm_id); });
}

int32_t TyvoPauseHcsVm(TyvoVmHandle vm) {
  return RunCall(__func__, {{"vm", ja::Handle(vm)}}, [&](json&) { return Lib().PauseVm(vm); });
}

int32_t TyvoResumeHcsVm(TyvoVmHandle vm) {
  return RunCall(__func__, {{"vm", ja::Handle(vm)}}, [&](json&) { return Lib().ResumeVm(vm); });
}

int32_t TyvoSaveHcsVm(TyvoVmHandle vm, const wchar_t* path) {
  // The path borrows the file name limit of DmesgObject, 32767 units, for its journal entry; the
  // library gets the caller's pointer itself, without that limit.
  return RunCall(__func__,
                 {{"vm", ja::Handle(vm)}, {"path", ja::Text(path, DmesgObject::kMaxFileNameUnits)}},
                 [&](json&) { return Lib().SaveVm(vm, path); });
}

// The exported name says status, the library and the journal say state; it is one and the same
// number.
int32_t TyvoGetHcsVmStatus(TyvoVmHandle vm, int32_t* state) {
  return RunCall(__func__, {{"vm", ja::Handle(vm)}, {"state", ja::Pointer(state)}}, [&](json& out) {
    int32_t result = Lib().GetVmState(vm, state);
    if (result == kTyvoOk) {
      out["state"] = *state;
    }
    return result;
  });
}

int32_t TyvoPressPowerButton() {
  // An empty object rather than null, so args keeps its shape in the journal. The call names no
  // VM, so the choice of which one it reaches is the library's.
  return RunCall(__func__, json::object(), [](json&) { return Lib().PressPowerButton(); });
}

int32_t TyvoAddMirroredNetwork(TyvoConfHandle conf, TyvoVmHandle vm) {
  // Takes a configuration and a VM, as TyvoNewHcsVm does, but both as input: two handles are
  // journaled, and whether they belong together is not tested here.
  return RunCall(__func__, {{"conf", ja::Handle(conf)}, {"vm", ja::Handle(vm)}},
                 [&](json&) { return Lib().AddMirroredNetwork(conf, vm); });
}
