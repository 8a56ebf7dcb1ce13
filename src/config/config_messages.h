// Console texts of the configuration readers.
#pragma once

namespace zv::config_text {

// areas file
inline constexpr const char* NO_AREAS_FILE = "Could not process AREAS file '%s': %s\n";
inline constexpr const char* OUT_OF_MEMORY = "Out of memory compiling areas file - aborting\n";
// Shows the address word only: the line may hold a password, which is never printed.
inline constexpr const char* BAD_ROUTE_WORD =
    "%s line: '%s' is no address or destination, the words from it on are ignored\n";
inline constexpr const char* BAD_CHARSET =
    "-CHARSET=%s is no charset and level (such as 'UTF-8 4' or 'CP437 2'), ignoring it\n";
inline constexpr const char* ROUTE_INCOMPLETE =
    "-ROUTE=%s needs a carrier and at least one destination, ignoring it\n";
inline constexpr const char* BAD_PASSWORD_LINE =
    "Password line for '%s' has no address or no password, ignoring it\n";

inline constexpr const char* LINE_TOO_LONG =
    "%s line %d: longer than %zu characters, the rest of it is ignored\n";

// any configuration file: the file, the line number, the word, what is wrong with it
inline constexpr const char* BAD_ADDRESS = "%s line %d: '%s' %s, ignored\n";
inline constexpr const char* OWN_POINT_ADDRESS =
    "%s line %d: '%s' is a point address; give the fakenet address and -BOSSNODE, ignored\n";

// mailer configuration
inline constexpr const char* NO_MAILER_CONFIG =
    "Can't find a SEAdog CONFIG.DOG, or a Fido MAIL.SYS file\n";
inline constexpr const char* LOOKED_FOR = "Looked for %s in '%s' (%s): %s\n";
inline constexpr const char* CANT_READ_MAIL_SYS = "Can't read from MAIL.SYS\n";
inline constexpr const char* NO_MESSAGE_PATH = "The message path '%s' doesn't exist\n";

// Fido area numbers
inline constexpr const char* NO_DIRECTORY = "Directory '%s' doesn't exist, ignoring this line\n";
inline constexpr const char* NO_FIDO_AREA = "Fido area %s doesn't exist\n";
inline constexpr const char* CANT_READ_FILE = "Can't read from %s\n";

}  // namespace zv::config_text
