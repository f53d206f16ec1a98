/*
 * Prints the devices as a plain text table, one row per device under a header row. The cell
 * overloads turn values into text, with kAbsent for whatever is not present, and printTable
 * measures all rows before writing the first, since a column is as wide as its widest cell.
 */
#include "tools/vyrls/views/Views.h"

#include "tools/vyrls/TextUtil.h"

#include <algorithm>
#include <string>

namespace nKoVyrLs_15_0 {
namespace {

std::string cell(const sTextValue& value)
{
    return value.present() ? sanitizeUtf8(value.value) : kAbsent;
}

std::string cell(const sIntValue& value)
{
    return value.present() ? std::to_string(value.value) : kAbsent;
}

std::string cell(const sLinkState& link)
{
    if (!link.known()) {
        return kAbsent;
    }
    return linkSummary(link) + (link.degraded() ? " (degraded)" : "");
}

using tRow = std::vector<std::string>;

void printTable(std::ostream& out, const std::vector<tRow>& rows)
{
    std::vector<size_t> widths;
    for (const tRow& row : rows) {
        // The column count only grows here, so a row shorter than an earlier one cannot cut off
        // widths already found.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], displayWidth(row[c]));
        }
    }
    for (const tRow& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) {
                // Pads to the column width plus two blanks: a cell 5 wide in a column of 8 gets 5
                // blanks. The subtraction cannot wrap, as the width is the maximum over these same
                // cells.
                line.append(widths[c] - displayWidth(row[c]) + 2, ' ');
            }
        }
        out << line << '\n';
    }
}

}  // namespace

void printList(std::ostream& out, const std::vector<sDeviceRecord>& devices)
{
    std::vector<tRow> rows = {{"LOCATION", "DEVICE NAME", "MODEL", "CATEGORY", "PORTS", "HOPS",
                               "UPSTREAM PORT", "CHAIN NAME", "LINK"}};
    for (const sDeviceRecord& device : devices) {
        rows.push_back({formatLocation(device.handle), cell(device.deviceName),
                        cell(device.modelName), cell(device.deviceCategory),
                        cell(device.downstreamPortCount), cell(device.hopsFromTerminal),
                        cell(device.upstreamPortName), cell(device.chainName), cell(device.link)});
    }
    printTable(out, rows);
}

}  // namespace nKoVyrLs_15_0
