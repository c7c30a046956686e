/*
 * Turns a GOES ABI Level-1b file name into its satellite, sector, mode, band and 14-digit scan
 * start, checking each field by its position after upper-casing, and derives from that scan start
 * a product key, seconds since 1970 and readable text. Only ParseProductName checks anything: the
 * other functions read ScanStart by fixed offsets and expect the 14 digits a successful parse
 * stored. Both ScanStartSeconds and IsoTimeSeconds count days with DaysBeforeYear and the same
 * leap rule, so a name's time and a file's coverage times can be compared directly.
 */
#include "goes/ProductName.h"

#include <cctype>
#include <cstdio>

namespace {

std::string Upper(const std::string& text) {
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// False when the range runs past the end, so each field's shape is checked before Number reads it.
bool Digits(const std::string& text, size_t at, size_t count) {
    if (at + count > text.size()) return false;
    for (size_t i = at; i < at + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// Callers pass only ranges that Digits has checked, so std::stoi sees digits alone.
int Number(const std::string& text, size_t at, size_t count) { return std::stoi(text.substr(at, count)); }

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1970-01-01 to January 1st of `year`.
long DaysBeforeYear(int year) {
    // Counts year by year from 1970: for 1972 it is 365 + 365 = 730. For any year before 1970 it
    // gives 0, and the parser rejects such years.
    long days = 0;
    for (int y = 1970; y < year; ++y) days += LeapYear(y) ? 366 : 365;
    return days;
}

}  // namespace

bool ParseProductName(const std::string& name, TProductName& product) {
    const std::string upper = Upper(name);
    const std::string prefix = "OR_ABI-L1B-RAD";
    if (upper.compare(0, prefix.size(), prefix) != 0) return false;
    size_t at = prefix.size();
    // The sector: F, C, or M and the mesoscale's number.
    TProductName parsed;
    // The fields go into a local copy and reach `product` only at the end, so a failed parse
    // leaves the caller's value untouched. Mesoscale needs a 1 or 2 after the M.
    if (at < upper.size() && (upper[at] == 'F' || upper[at] == 'C')) {
        parsed.Sector = upper.substr(at, 1);
        at += 1;
    } else if (at + 1 < upper.size() && upper[at] == 'M' && (upper[at + 1] == '1' || upper[at + 1] == '2')) {
        parsed.Sector = upper.substr(at, 2);
        at += 2;
    } else {
        return false;
    }
    // "-M6C13": the mode and the channel.
    if (upper.compare(at, 2, "-M") != 0 || !Digits(upper, at + 2, 1) || upper.compare(at + 3, 1, "C") != 0 ||
        !Digits(upper, at + 4, 2))
        return false;
    // In "-M6C13" the mode is the single digit at at+2 (6) and the band the two digits at at+4
    // (13).
    parsed.Mode = Number(upper, at + 2, 1);
    parsed.Band = Number(upper, at + 4, 2);
    // Two digits allow 00 and 17 to 99, which no ABI channel has.
    if (parsed.Band < 1 || parsed.Band > 16) return false;
    at += 6;
    // "_G16": the satellite.
    if (upper.compare(at, 2, "_G") != 0 || !Digits(upper, at + 2, 2)) return false;
    // The "G" is kept with its two digits: "G16".
    parsed.Satellite = upper.substr(at + 1, 3);
    at += 4;
    // "_s20193002000275": the scan start, with a plausible day, hour, minute and second.
    if (upper.compare(at, 2, "_S") != 0 || !Digits(upper, at + 2, 14)) return false;
    // yyyy ddd hh mm ss t: "20193002000275" is 2019, day 300, 20:00:27 and 5 tenths.
    const std::string start = upper.substr(at + 2, 14);
    const int year = Number(start, 0, 4), day = Number(start, 4, 3);
    const int hour = Number(start, 7, 2), minute = Number(start, 9, 2), second = Number(start, 11, 2);
    // A second of 60 passes, to allow a leap second; the tenths digit is not checked further.
    if (year < 1970 || day < 1 || day > (LeapYear(year) ? 366 : 365) || hour > 23 || minute > 59 || second > 60)
        return false;
    parsed.ScanStart = start;
    product = parsed;
    return true;
}

std::string ProductKey(const TProductName& product) {
    char band[8];
    // %02d pads the band, so ProductKey gives "G16-F-C13" and band 1 becomes "C01".
    std::snprintf(band, sizeof band, "C%02d", product.Band);
    return product.Satellite + "-" + product.Sector + "-" + band;
}

double ScanStartSeconds(const TProductName& product) {
    const std::string& start = product.ScanStart;
    // For 2019, day 300: 17897 days before the year + 299 = 18196 days, and 20:00:27.5 adds
    // 72027.5 seconds.
    const long days = DaysBeforeYear(Number(start, 0, 4)) + Number(start, 4, 3) - 1;
    return days * 86400.0 + Number(start, 7, 2) * 3600.0 + Number(start, 9, 2) * 60.0 + Number(start, 11, 2) +
           Number(start, 13, 1) / 10.0;
}

std::string ScanStartText(const TProductName& product) {
    const std::string& start = product.ScanStart;
    const int year = Number(start, 0, 4);
    int day = Number(start, 4, 3);
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    // Whole months are subtracted until the day fits; February gets 29 in leap years. For day 300
    // of 2019, January to September take 273 days, leaving October 27.
    for (; month < 12; ++month) {
        const int length = monthDays[month] + (month == 1 && LeapYear(year) ? 1 : 0);
        if (day <= length) break;
        day -= length;
    }
    // "YYYY-MM-DD HH:MM:SS.T UTC" is 25 characters, well within 40.
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %s:%s:%s.%s UTC", year, month + 1, day,
                  start.substr(7, 2).c_str(), start.substr(9, 2).c_str(), start.substr(11, 2).c_str(),
                  start.substr(13, 1).c_str());
    return text;
}

bool IsoTimeSeconds(const std::string& text, double& seconds) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    char zone = 0;
    int used = 0;
    // %n is not counted among the conversions, so 7 is the complete match. The count of characters
    // used must equal the text's length, so trailing text fails, and the zone character must be
    // 'Z'. %lf keeps fractional seconds such as 27.5.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf%c%n", &year, &month, &day, &hour, &minute, &second,
                    &zone, &used) != 7 ||
        zone != 'Z' || static_cast<size_t>(used) != text.size())
        return false;
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second < 0 ||
        second >= 61)
        return false;
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    long days = DaysBeforeYear(year) + day - 1;
    // Adds every whole month before `month`: for March, 31 + 28, plus 1 in a leap year.
    for (int before = 0; before < month - 1; ++before) days += monthDays[before] + (before == 1 && LeapYear(year) ? 1 : 0);
    seconds = days * 86400.0 + hour * 3600.0 + minute * 60.0 + second;
    return true;
}

double LongestScanSeconds(const TProductName& product) {
    // Full disk 15 × 60 × 1.1 = 990 s, CONUS 330 s, and 66 s for any other sector, such as M1 or
    // M2.
    const double minutes = product.Sector == "F" ? 15 : product.Sector == "C" ? 5 : 1;
    return minutes * 60.0 * 1.1;
}
