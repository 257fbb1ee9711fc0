// The settings records of the third-generation devices. Only the sizes, the
// order of the fields, and the place and layout of the first CAN channel are
// shared with the device library; the widths of the other fields are ours,
// chosen to add up to the library's record sizes. The system edits nothing
// but can1 and carries every other byte as the device gave it.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

struct CanSettings {
    std::uint8_t Mode;
    std::uint8_t SetBaudrate;
    std::uint8_t Baudrate;
    std::uint8_t NetworkType;
    std::uint8_t TqSeg1;
    std::uint8_t TqSeg2;
    std::uint8_t TqProp;
    std::uint8_t TqSync;
    std::uint16_t BRP;
    std::uint16_t auto_baud;  // taken as one 16-bit field up to the record's end
};

struct SwcanSettings {
    std::uint8_t Mode;
    std::uint8_t SetBaudrate;
    std::uint8_t Baudrate;
    std::uint8_t NetworkType;
    std::uint8_t TqSeg1;
    std::uint8_t TqSeg2;
    std::uint8_t TqProp;
    std::uint8_t TqSync;
    std::uint16_t BRP;
    std::uint8_t high_speed_auto_switch;
    std::uint8_t auto_baud;
};

struct LinSettings {
    std::uint32_t Baudrate;
    std::uint16_t spbrg;
    std::uint8_t brgh;
    std::uint8_t MasterResistor;
    std::uint8_t Mode;
};

struct Iso9141Kw2kSettings {
    std::uint32_t Baudrate;
    std::uint16_t spbrg;
    std::uint16_t brgh;
    std::uint8_t init_steps[120];  // 20 initialisation steps of 6 bytes
    std::uint8_t init_step_count;
    std::uint16_t p2_500us;
    std::uint16_t p3_500us;
    std::uint16_t p4_500us;
    std::uint8_t chksum_enabled;
};

struct TeskSettings {
    CanSettings can1;
    CanSettings can2;
    CanSettings can3;
    CanSettings can4;
    SwcanSettings swcan;
    CanSettings lsftcan;
    LinSettings lin1;
    LinSettings lin2;
    LinSettings lin3;
    LinSettings lin4;
    std::uint16_t cgi_baud;
    std::uint16_t cgi_tx_ifs_bit_times;
    std::uint16_t cgi_rx_ifs_bit_times;
    std::uint16_t cgi_chksum_enable;
    std::uint16_t network_enables;
    std::uint16_t network_enabled_on_boot;
    std::uint16_t pwm_man_timeout;
    std::uint16_t pwr_man_enable;
    std::uint16_t misc_io_initial_ddr;
    std::uint16_t misc_io_initial_latch;
    std::uint16_t misc_io_analog_enable;
    std::uint16_t misc_io_report_period;
    std::uint16_t misc_io_on_report_events;
    std::uint16_t ain_sample_period;
    std::uint16_t ain_threshold;
    std::uint16_t iso15765_separation_time_offset;
    Iso9141Kw2kSettings iso9141_kwp_settings;
    std::uint16_t perf_en;
    std::uint16_t iso_parity;
    std::uint16_t iso_msg_termination;
    std::uint16_t network_enables_2;
};

struct QCAN3Settings {
    CanSettings can1;
    CanSettings can2;
    std::uint16_t network_enables;
    std::uint16_t network_enabled_on_boot;
    std::uint16_t iso15765_separation_time_offset;
    std::uint16_t perf_en;
    std::uint16_t misc_io_initial_ddr;
    std::uint16_t misc_io_initial_latch;
    std::uint16_t misc_io_report_period;
    std::uint16_t misc_io_on_report_events;
};

#pragma pack(pop)

static_assert(sizeof(CanSettings) == 12);
static_assert(offsetof(CanSettings, Mode) == 0);
static_assert(offsetof(CanSettings, SetBaudrate) == 1);
static_assert(offsetof(CanSettings, Baudrate) == 2);
static_assert(offsetof(CanSettings, NetworkType) == 3);
static_assert(offsetof(CanSettings, TqSeg1) == 4);
static_assert(offsetof(CanSettings, TqSeg2) == 5);
static_assert(offsetof(CanSettings, TqProp) == 6);
static_assert(offsetof(CanSettings, TqSync) == 7);
static_assert(offsetof(CanSettings, BRP) == 8);
static_assert(offsetof(CanSettings, auto_baud) == 10);
static_assert(sizeof(SwcanSettings) == 12);
static_assert(sizeof(LinSettings) == 9);
static_assert(sizeof(Iso9141Kw2kSettings) == 136);
static_assert(sizeof(TeskSettings) == 284);
static_assert(offsetof(TeskSettings, can1) == 0);
static_assert(offsetof(TeskSettings, network_enables_2) == 282);
static_assert(sizeof(QCAN3Settings) == 40);
static_assert(offsetof(QCAN3Settings, can1) == 0);
static_assert(offsetof(QCAN3Settings, misc_io_on_report_events) == 38);

inline constexpr int TeskSettingsSize = sizeof(TeskSettings);
inline constexpr int QCAN3SettingsSize = sizeof(QCAN3Settings);
