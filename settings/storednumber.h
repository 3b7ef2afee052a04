#pragma once

#include <QString>

#include <optional>

// The whole number a stored text such as "CommPort" or "Handshaking" holds:
// decimal digits with an optional sign and surrounding blanks. Anything else
// (empty, letters, a fraction, a number beyond int) holds none.
std::optional<int> storedNumber(const QString &text);
