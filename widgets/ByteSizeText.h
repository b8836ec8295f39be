#pragma once
// A byte count as every tree and table of the windows shows it: "512 B",
// "1.5 KB", "3.2 GB" (units of 1024, one decimal).

#include <QLatin1String>
#include <QString>
#include <cstdint>
#include <iterator>

inline QString ByteSizeText(uint64_t bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024.0;
    size_t unit = 0;
    // 1023.96 KB would round to "1024.0 KB": it reads as the next unit.
    while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}
