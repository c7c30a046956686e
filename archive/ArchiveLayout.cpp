/*
 * Maps GOES product names and query parameters onto the archive's folder layout, and reads and
 * writes UTC times. A small calendar core converts between a day count since 1970-01-01 and a
 * proleptic Gregorian date. HourPrefix uses it to build the year, day-of-year and hour folders,
 * and ReadUtcTime and UtcTimeText use it for ISO 8601 text. KeyForName joins a parsed name's scan
 * start to HourPrefix, MatchesQuery filters parsed names against a TArchiveQuery, and
 * SafePathSegment screens names before they become cache paths. No function keeps state between
 * calls.
 */
#include "archive/ArchiveLayout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

std::string Upper(std::string text) {
    // The cast to unsigned char keeps std::toupper defined for bytes above 127, which would
    // otherwise be negative chars.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
long DaysFromCivil(int year, int month, int day) {
    // Counts years from March so that the leap day falls at the end of the counted year;
    // 2019-02-10 is treated as the twelfth month (index 11) of 2018.
    year -= month <= 2;
    // Floors the division for negative years, so era -1 holds years -400 to -1 rather than sharing
    // era 0.
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yearOfEra = year - era * 400;
    // (153·m+2)/5 gives the days before month index m counted from March. For February (index 11):
    // (1683+2)/5 = 337, which is March through January.
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. The final offset makes 1970-01-01 come out as 0: year
    // 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4·146097 + 135080 = 719468.
    return era * 146097 + dayOfEra - 719468;
}

// Inverse of DaysFromCivil, again working in March-based years within 400-year eras.
void CivilFromDays(long days, int& year, int& month, int& day) {
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    // Year within the era, with the leap days of every 4th, 100th and 400th year taken out before
    // dividing by 365.
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long shifted = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    // Month indexes for January and February belong to the following civil year, because the
    // counted year began in March.
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2));
}

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `count` digits at `at`, as a number; false when they are not all digits.
bool Number(const std::string& text, size_t at, size_t count, int& value) {
    // Fails without reading when the field would run past the end, so a short text such as
    // "2019-1" is rejected.
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

bool ReadSatellite(const std::string& text, int& number) {
    const std::string upper = Upper(text);
    std::string digits;
    // "GOES" is tried before "G" because "GOES16" also starts with 'G', and stripping only the 'G'
    // would leave "OES16". Only the exact texts 16 to 19 pass, so "016" or "G 16" is refused.
    if (upper.rfind("GOES", 0) == 0) digits = upper.substr(4);
    else if (upper.rfind("G", 0) == 0) digits = upper.substr(1);
    else digits = upper;
    if (digits == "16" || digits == "17" || digits == "18" || digits == "19") {
        number = std::stoi(digits);
        return true;
    }
    return false;
}

bool ReadSector(const std::string& text, std::string& sector) {
    const std::string upper = Upper(text);
    if (upper == "F" || upper == "C" || upper == "M1" || upper == "M2") {
        sector = upper;
        return true;
    }
    return false;
}

std::string BucketFor(int satellite) { return "noaa-goes" + std::to_string(satellite); }

std::string ProductFolder(const std::string& sector) {
    // Only the sector's first letter counts, so "M1" and "M2" both give ABI-L1b-RadM. An empty
    // sector falls back to F.
    return std::string("ABI-L1b-Rad") + (sector.empty() ? 'F' : sector[0]);
}

std::string HourPrefix(const std::string& sector, double seconds) {
    const long whole = static_cast<long>(std::floor(seconds));
    // Floor division keeps times before 1970 in the right day: -1 s gives days = (-1-86399)/86400
    // = -1, which is hour 23 of 1969-12-31.
    const long days = whole >= 0 ? whole / 86400 : (whole - 86399) / 86400;
    const int hour = static_cast<int>((whole - days * 86400) / 3600);
    int year = 0, month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    // Day of the year counted from 1. 2019-10-27 is 273 days after the end of September, plus 27,
    // giving 300 and "/2019/300/HH/".
    const long dayOfYear = days - DaysFromCivil(year, 1, 1) + 1;
    char text[32];
    std::snprintf(text, sizeof text, "/%04d/%03ld/%02d/", year, dayOfYear, hour);
    return ProductFolder(sector) + text;
}

bool KeyForName(const std::string& name, std::string& key) {
    TProductName product;
    // The name must both parse as a product name and pass SafePathSegment, because it becomes the
    // last part of a key and a cache path.
    if (!ParseProductName(name, product) || !SafePathSegment(name)) return false;
    key = HourPrefix(product.Sector, ScanStartSeconds(product)) + name;
    return true;
}

bool ReadUtcTime(const std::string& given, double& seconds) {
    std::string text = given;
    // Only one trailing "Z" or "+00:00" is stripped. Any other offset, such as "+01:00", leaves
    // characters that fail the separator checks below.
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.pop_back();
    else if (text.size() > 6 && text.compare(text.size() - 6, 6, "+00:00") == 0) text.resize(text.size() - 6);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (text.size() < 10 || !Number(text, 0, 4, year) || text[4] != '-' || !Number(text, 5, 2, month) ||
        text[7] != '-' || !Number(text, 8, 2, day))
        return false;
    // Each optional part is one separator and two digits, hence the steps of 3; "2019-10-27T20"
    // ends at 13.
    size_t at = 10;
    if (at < text.size()) {
        if ((text[at] != 'T' && text[at] != 't' && text[at] != ' ') || !Number(text, at + 1, 2, hour)) return false;
        at += 3;
        if (at < text.size()) {
            if (text[at] != ':' || !Number(text, at + 1, 2, minute)) return false;
            at += 3;
            if (at < text.size()) {
                if (text[at] != ':' || !Number(text, at + 1, 2, second)) return false;
                at += 3;
            }
        }
    }
    // Anything left over is refused, so fractional seconds ("20:00:27.5") do not parse.
    if (at != text.size()) return false;
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February allows a 29th day only in leap years, and a leap second of 60 is refused. Fields
    // cannot be negative because Number takes only digits.
    if (month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] + (month == 2 && LeapYear(year)) ||
        hour > 23 || minute > 59 || second > 59)
        return false;
    seconds = static_cast<double>(DaysFromCivil(year, month, day)) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

std::string UtcTimeText(double seconds) {
    const long whole = static_cast<long>(std::floor(seconds));
    // Floors the same way as HourPrefix, so times before 1970 still print a time of day between
    // 00:00:00 and 23:59:59.
    const long days = whole >= 0 ? whole / 86400 : (whole - 86399) / 86400;
    const long rest = whole - days * 86400;
    int year = 0, month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02ld:%02ld:%02ldZ", year, month, day, rest / 3600,
                  rest / 60 % 60, rest % 60);
    return text;
}

bool MatchesQuery(const TArchiveQuery& query, const TProductName& name) {
    // The query's number becomes the name's form, for example 17 becomes "G17". The sector is
    // compared exactly, so the query needs the upper case that ReadSector produces.
    if (name.Satellite != "G" + std::to_string(query.Satellite) || name.Sector != query.Sector) return false;
    if (std::find(query.Bands.begin(), query.Bands.end(), name.Band) == query.Bands.end()) return false;
    if (query.Latest) return true;
    const double start = ScanStartSeconds(name);
    // Both ends of the range are inclusive.
    return start >= query.Start && start <= query.End;
}

bool SafePathSegment(const std::string& segment) {
    // A leading '.' rules out "." and "..". Since '/' and '\\' fail the character test, a segment
    // can never hold a folder separator. More than 200 characters is refused.
    if (segment.empty() || segment[0] == '.' || segment.size() > 200) return false;
    for (const char c : segment)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
    return true;
}
