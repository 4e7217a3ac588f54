// The one run-state object. The interpreter's function signature carries no context, so a
// single global pointer leads to it; everything a run owns hangs off this object: the
// settings shared with the command line, the log, the statistics, the hooks and seams the
// wiring fills, and one state object per subsystem (core never sees their types).
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hooks.h"
#include "core/log.h"
#include "core/os/instance_lock.h"
#include "core/rexx_entry.h"

namespace tovel {

// A global variable shared by the scripts of a run. An unset entry keeps its place with
// neither name nor value and is skipped by every look-up.
struct GlobalVar {
  std::optional<std::string> name;
  std::optional<std::string> value;
};

// The states of the subsystems, one object per type, made by the wiring. A subsystem
// reaches its own state with get<T>(); a type the wiring did not make is an internal error.
class SubsystemStates {
 public:
  template <class T>
  T& get() const {
    for (const Slot& s : slots_) {
      if (s.key == key_of<T>()) return *static_cast<T*>(s.object.get());
    }
    missing(T::kStateName);
  }
  template <class T>
  bool has() const {
    for (const Slot& s : slots_) {
      if (s.key == key_of<T>()) return true;
    }
    return false;
  }
  // Makes a fresh T (replacing one made before, in its place).
  template <class T>
  T& make() {
    auto object = std::make_shared<T>();
    T& ref = *object;
    for (Slot& s : slots_) {
      if (s.key == key_of<T>()) {
        s.object = std::move(object);
        return ref;
      }
    }
    slots_.push_back({key_of<T>(), std::move(object)});
    return ref;
  }
  // Destroys the states, the last made first.
  void clear();
  ~SubsystemStates() { clear(); }

 private:
  template <class T>
  struct Key {
    static inline const char id = 0;
  };
  template <class T>
  static const void* key_of() {
    return &Key<T>::id;
  }
  [[noreturn]] static void missing(const char* name);

  struct Slot {
    const void* key;
    std::shared_ptr<void> object;
  };
  std::vector<Slot> slots_;
};

struct RunState;

// What a run left undone or could not do, counted for the exit status and the statistics
// line: a clean run counts none of them.
enum class Trouble {
  kWriteFailed,  // a write, rewrite or delete of a file failed (logged where it happened)
  kMailLeft,     // mail was left where it was for a later run (a busy base, an unfinished packet)
  kSetAside,     // a file was set aside as bad
};
struct TroubleCounts {
  long write_failed = 0;
  long mail_left = 0;
  long set_aside = 0;
  bool any() const { return write_failed != 0 || mail_left != 0 || set_aside != 0; }
};

// Macro expansion of REXX arguments and configuration lines, installed by the message
// subsystem.
using ArgExpander = std::string (*)(RunState& r, std::string_view text, std::size_t limit);
// Names the current message once per message before what is done to it in the log.
using SummaryHook = void (*)(RunState& r);

struct RunState {
  // Home directory: empty or ending with '/'. Relative names are tried as home + name.
  std::string home;
  std::string config_name = "tovel.cfg";

  LogState log;

  // Switches set by the configuration and overridden by the command line.
  bool chat = true;
  bool ignore_bsy = false;
  bool touch_echomail = true;
  bool use_regexp = false;
  int rx_icase = 0;  // 0, or REG_ICASE when RXIGNORECASE is on

  // Global variables, newest first, and the file-box path of packet areas.
  std::vector<GlobalVar> global_vars;
  std::optional<std::string> fbox_path;

  // Run statistics.
  std::time_t start_time = 0;
  long msgs_read = 0;
  long msgs_written = 0;
  TroubleCounts troubles;

  bool started = false;           // set when a run starts, cleared by DeInitTovel
  bool by_module = false;         // functions registered through the module (InitTovel way)
  bool aborting = false;          // abort_run() is under way
  std::uint32_t last_serial = 0;  // unique_serial
  os::InstanceLock instance_lock;

  // __Main only: argument strings given with -1 ... -9.
  std::array<std::optional<std::string>, 9> script_args;

  // Filled by the wiring.
  Hooks hooks;
  RexxTable functions;  // the REXX function table, registered at start, deregistered by cleanup
  ArgExpander arg_expander = nullptr;
  SummaryHook summary_hook = nullptr;
  SubsystemStates states;

  template <class T>
  T& get() const {
    return states.get<T>();
  }
};

// Counts `n` of a kind of trouble in the run.
inline void note_trouble(RunState& r, Trouble t, long n = 1) {
  switch (t) {
    case Trouble::kWriteFailed: r.troubles.write_failed += n; break;
    case Trouble::kMailLeft: r.troubles.mail_left += n; break;
    case Trouble::kSetAside: r.troubles.set_aside += n; break;
  }
}

// The run state of this process, made and wired on first use.
RunState& run();
// Replaces the run state with a fresh, freshly wired one (tests, and a new InitTovel after
// DeInitTovel in the same process).
void reset_run_state();

// Installs every subsystem into a fresh run state (wiring.cc). Throws FatalError naming
// the seam when one is left unfilled.
void wire_subsystems(RunState& r);

}  // namespace tovel
