// The rules a new name must keep before any rename is tried: quennet's own,
// on every system, and Windows' own, wherever the names are kept as Windows
// keeps them; and the key of a name where letter case does not count.
#ifndef QUENNET_CORE_NAMES_H_
#define QUENNET_CORE_NAMES_H_

#include <string>
#include <string_view>
#include <system_error>

namespace quennet {

// True for a name that addresses a device on Windows ("CON", "nul.txt",
// "COM1"), in any letter case and with any extension.
bool IsDeviceName(std::u16string_view name);

// Windows' reason against `name` as a folder's name: one it would not keep
// as printed (a trailing dot or space), a character it does not allow, a
// device's name, or U+FFFD, bytes of a foreign name that could not be
// decoded and would be replaced for good; none where it may be used.
[[nodiscard]] std::error_code WindowsNameRefusal(std::u16string_view name);

// Why `name` may not be renamed to `new_name` by quennet's own rules,
// whatever the system: a new name that is another folder's ("." or ".."),
// or that changes what later commands do with the folder, unless the name
// began so already. Windows' own rules are WindowsNameRefusal's.
[[nodiscard]] std::error_code RefuseNewName(std::u16string_view name, std::u16string_view new_name);

// `name` with each letter of the scripts a folder name is most likely
// written in (Latin, Greek, Cyrillic, the full-width forms) in its simple
// upper case: the key that tells names apart where letter case does not,
// for a system that gives no table of its own.
std::u16string SimpleUpperCase(std::u16string_view name);

}  // namespace quennet

#endif  // QUENNET_CORE_NAMES_H_
