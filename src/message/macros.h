// Macro references in arguments, configuration lines and the texts of new mail:
// "%%NAME%%" (a built-in macro, else a global variable) and "%NAME%" (an environment
// variable, else a built-in macro or a global variable). A reference that cannot be
// resolved stays as written.
//
// Values of built-in macros (message fields, which come from other systems) are inserted
// literally and never scanned again, so a subject holding "%HOME%" cannot pull environment
// or global values into mail. Environment and global values are expanded again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/area_kind.h"
#include "message/address.h"

namespace tovel {
struct RunState;
}

namespace tovel::message {

// What expansion needs from the area dispatch and the packet reader, filled by the wiring.
// The base class knows no current area and no packet.
class MacroContext {
 public:
  virtual ~MacroContext() = default;
  // Kind of the current area, nullopt when none is open.
  virtual std::optional<AreaKind> current_area_kind() const;
  // Name of the SYSTEM block of the current area; empty when it names none.
  virtual std::string current_area_system() const;
  // True while a packet of the current packet area is open for reading.
  virtual bool packet_open() const;
  // Origin and destination of the packet header of the current packet or outbound area.
  virtual std::optional<FtnAddress> packet_from() const;
  virtual std::optional<FtnAddress> packet_to() const;
  // The path of that packet's file.
  virtual std::optional<std::string> packet_file() const;
};
MacroContext& macro_context(RunState& r);
// Puts `impl` (not owned, not null) in the seam; returns the previous one.
MacroContext* set_macro_context(RunState& r, MacroContext* impl);

enum class Engine { kBounded, kUnbounded };

// The value of the built-in macro `name` (without regard to case); nullopt when it is not
// one, needs a message and none is in memory, or has no value in this engine.
std::optional<std::string> macro_value(RunState& r, std::string_view name, Engine engine);

// Expands a text of at most 255 characters in place; the result is at most 255 characters.
void expand_macros(RunState& r, std::string& text);
// Expands a text of any length.
std::string expand_macros_unbounded(RunState& r, std::string_view text);

// The expansion of REXX arguments and configuration lines (installed as the argument hook).
std::string expand_for_argument(RunState& r, std::string_view text, std::size_t limit);

}  // namespace tovel::message
