/* velmora: time zones. The reported zone and conversions between UTC and the local
 * time of a caller's zone rule, with recurring and absolute transition dates. */
#ifndef VELMORA_TIME_ZONE_H
#define VELMORA_TIME_ZONE_H

#include <stddef.h>

#include <velmora/records.h>
#include <velmora/types.h>

/* Results of the zone queries and of the period of a zone rule. */
#define TIME_ZONE_ID_INVALID ((DWORD)0xFFFFFFFF)
#define TIME_ZONE_ID_UNKNOWN 0u
#define TIME_ZONE_ID_STANDARD 1u
#define TIME_ZONE_ID_DAYLIGHT 2u

/* A zone rule. Biases are minutes, UTC = local + Bias (+ StandardBias or DaylightBias).
 * A transition date with wYear 0 recurs: wDayOfWeek 0-6, wDay the occurrence 1-5 (5 is
 * the last in the month); otherwise wMonth and wDay are a date of every year.
 * StandardDate is given in daylight local time, DaylightDate in standard local time;
 * a DaylightDate month of 0 means the zone keeps standard time all year. */
typedef struct TIME_ZONE_INFORMATION {
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
} TIME_ZONE_INFORMATION, *PTIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;
VELMORA_LAYOUT(sizeof(TIME_ZONE_INFORMATION) == 172 && offsetof(TIME_ZONE_INFORMATION, Bias) == 0 &&
               offsetof(TIME_ZONE_INFORMATION, StandardName) == 4 &&
               offsetof(TIME_ZONE_INFORMATION, StandardDate) == 68 &&
               offsetof(TIME_ZONE_INFORMATION, StandardBias) == 84 &&
               offsetof(TIME_ZONE_INFORMATION, DaylightName) == 88 &&
               offsetof(TIME_ZONE_INFORMATION, DaylightDate) == 152 &&
               offsetof(TIME_ZONE_INFORMATION, DaylightBias) == 168);

typedef struct DYNAMIC_TIME_ZONE_INFORMATION {
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
    WCHAR TimeZoneKeyName[128];
    BOOLEAN DynamicDaylightTimeDisabled;
} DYNAMIC_TIME_ZONE_INFORMATION, *PDYNAMIC_TIME_ZONE_INFORMATION;
VELMORA_LAYOUT(sizeof(DYNAMIC_TIME_ZONE_INFORMATION) == 432 &&
               offsetof(DYNAMIC_TIME_ZONE_INFORMATION, Bias) == 0 &&
               offsetof(DYNAMIC_TIME_ZONE_INFORMATION, StandardName) == 4 &&
               offsetof(DYNAMIC_TIME_ZONE_INFORMATION, StandardDate) == 68 &&
               offsetof(DYNAMIC_TIME_ZONE_INFORMATION, StandardBias) == 84 &&
               offsetof(DYNAMIC_TIME_ZONE_INFORMATION, DaylightName) == 88 &&
               offsetof(DYNAMIC_TIME_ZONE_INFORMATION, DaylightDate) == 152 &&
               offsetof(DYNAMIC_TIME_ZONE_INFORMATION, DaylightBias) == 168 &&
               offsetof(DYNAMIC_TIME_ZONE_INFORMATION, TimeZoneKeyName) == 172 &&
               offsetof(DYNAMIC_TIME_ZONE_INFORMATION, DynamicDaylightTimeDisabled) == 428);

VELMORA_API DWORD WINAPI GetDynamicTimeZoneInformation(PDYNAMIC_TIME_ZONE_INFORMATION info);
VELMORA_API DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION info);
VELMORA_API BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone,
                                                        const SYSTEMTIME* universal_time, LPSYSTEMTIME local_time);
VELMORA_API BOOL WINAPI TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone,
                                                        const SYSTEMTIME* local_time, LPSYSTEMTIME universal_time);
VELMORA_API BOOL WINAPI SetLocalTime(const SYSTEMTIME* time);

#endif /* VELMORA_TIME_ZONE_H */
