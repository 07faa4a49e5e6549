#pragma once
// Public types of the utility library KvUtil11: identifiers, enumerations and records.

#include <QtGlobal>

#define KVUTIL_EXPORT Q_DECL_EXPORT

namespace KvUtility {

// Identifiers of the type library and its classes. Nothing registers them here; they are kept so
// that files and callers that name a class by id still have one source for it.
inline constexpr const char* LibraryId = "{A49F01BB-CD44-4A0D-9F7F-63ABE290E231}";
inline constexpr const char* LibraryHelpString = "Ostrin Utility 1.1";
inline constexpr const char* FileVersion = "1.1.0.62";

struct ClassIds {
    const char* name;
    const char* interfaceId;
    const char* classId;
};

inline constexpr ClassIds Classes[] = {
    {"KvByte", "{9413C13B-4B56-474C-9A6E-E29A6FD57871}", "{4BC4C6BF-8344-457C-9BDA-B2467A1AC09F}"},
    {"objTimer", "{81FB6BE2-5E40-4226-B605-4E20641D45D0}", "{3C631AE8-76A0-4A5E-BCF4-0A0E99D6FEE0}"},
    {"EMail", "{91A5FEF8-5702-43F0-9227-D49CE0CE87BC}", "{738CADD6-D379-46B6-87C1-33F88B6F75E0}"},
    {"Ini", "{CD75BBDF-A685-4C59-9761-05FB73984303}", "{B0FBBA81-F4BE-4250-8C3F-061E338AD186}"},
    {"HtmlHelp", "{9E4851CB-8B4D-4E26-B5B8-D378C98A4A9F}", "{D10857AA-5D25-4FDC-9013-1AFF726E3F04}"},
    {"NetResources", "{EAB90220-1277-45D6-9A32-39C777554B92}", "{41141E60-7965-4C6B-A53D-65BEAF39C7EA}"},
    {"NetResource", "{86C2787F-3AFF-4DD6-B6AD-FCF82AF76D33}", "{9E15F918-EBE4-40F8-8E2B-58A4A66C4A84}"},
    {"KvTime", "{1AEC6169-D03C-451A-A5D3-1806CE5509C9}", "{FD18D81A-2E79-4CED-AA83-F83F77F7D9FD}"},
    {"KvFile", "{A976385B-33AC-45A9-BBCB-87D6B3D2EDD1}", "{10FC1C29-61D7-486D-9B12-1FFF975C86F9}"},
    {"clsSysTray", "{3F75DFC9-AEEE-4E15-A0A8-696A7C548A6F}", "{06FFDB88-2DD8-4FEA-88FA-D7FB69638776}"},
    {"KvLog", "{D4259FC5-1B01-495A-B785-23F9F202B53A}", "{5A022CFB-BCC2-42E0-A309-34594B0578FF}"},
    {"KvLV", "{1D439215-DC3E-40FD-974F-967761C0CFBA}", "{FAE3A4EA-639B-4A12-917A-289C0E62D8EF}"},
    {"Resize", "{30B4D25B-6BB1-43D6-9E8D-0175FB1F3051}", "{2A480202-31DE-4813-84EC-4E861433BB79}"},
    {"TimerSincronizzato", "{20060F71-0863-40B0-B3F8-8580A25ECB53}", "{75DF94F0-75BF-4E27-8515-46981F39081B}"},
    {"BrowseFolder", "{4E9C31D5-9019-4B8A-850B-1E3D31870A1C}", "{68A9CE7F-3E02-4A15-B9B0-756529B5340A}"},
};

// Alias ids of the first versions of two interfaces.
inline constexpr const char* KvByte_v0 = "{9D138261-4CB6-46DD-8A89-73D9007E66EF}";
inline constexpr const char* KvFile_v0 = "{2A4964E9-CC35-4C33-87B6-7B281CB8D848}";
// Event interfaces.
inline constexpr const char* objTimerEvents = "{598491F2-129E-46F4-81B6-7D354769AA18}";
inline constexpr const char* TimerSincronizzatoEvents = "{15339641-5FD2-4D8A-8582-C3C405F887C0}";

}  // namespace KvUtility

enum TipoArrotondamento : qint32 { Difetto = 0, Matematico = 1, Eccesso = 2 };

enum class NetResourceTypes : qint32 {
    Generic = 0,
    Domain = 1,
    Server = 2,
    share = 3,
    File = 4,
    Group = 5,
    Network = 6,
    Root = 7,
    ShareAdmin = 8,
    Directory = 9,
    Tree = 10,
    NDSContainer = 11,
    Printer = 255,
};

enum EventiMouseEnum : qint32 {
    ST_MOUSEMOVE = 512,
    ST_LBUTTONDOWN = 513,
    ST_LBUTTONUP = 514,
    ST_LBUTTONDBLCLK = 515,
    ST_RBUTTONDOWN = 516,
    ST_RBUTTONUP = 517,
    ST_RBUTTONDBLCLK = 518,
    ST_MBUTTONDOWN = 519,
    ST_MBUTTONUP = 520,
    ST_MBUTTONDBLCLK = 521,
};

// Periods in seconds that divide a minute or an hour evenly.
enum PeriodoTimer : qint32 {
    Secondi_1 = 1,
    Secondi_2 = 2,
    Secondi_3 = 3,
    Secondi_4 = 4,
    Secondi_5 = 5,
    Secondi_6 = 6,
    Secondi_10 = 10,
    Secondi_12 = 12,
    Secondi_15 = 15,
    Secondi_20 = 20,
    Secondi_30 = 30,
    Secondi_60 = 60,
    Minuti_1 = 60,
    Minuti_2 = 120,
    Minuti_3 = 180,
    Minuti_4 = 240,
    Minuti_5 = 300,
    Minuti_6 = 360,
    Minuti_10 = 600,
    Minuti_12 = 720,
    Minuti_15 = 900,
    Minuti_20 = 1200,
    Minuti_30 = 1800,
    Minuti_60 = 3600,
};

// Same field order and layout as the Windows record: eight 16-bit fields, 16 bytes.
struct SYSTEMTIME {
    qint16 Anno = 0;
    qint16 Mese = 0;
    qint16 GiornoSettimana = 0;
    qint16 Giorno = 0;
    qint16 Ore = 0;
    qint16 Minuti = 0;
    qint16 Secondi = 0;
    qint16 Millisecondi = 0;
};
static_assert(sizeof(SYSTEMTIME) == 16);
