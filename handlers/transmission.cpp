// Hexadecimal text conversion and sending one message.
#include "handlers/transmission.h"

#include <cstdint>

#include "app/frmZarvoTGD.h"
#include "device/device_library.h"

int HexTextToInt(std::string_view text) {
    const std::size_t n = text.size() < 10 ? text.size() : 10;
    std::uint32_t result = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = c & 0x0Fu;
        else if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
            digit = (c & 0x0Fu) + 9u;
        const std::size_t shift = 4 * (n - 1 - i);
        if (shift < 32) result |= digit << shift;
    }
    return static_cast<int>(result);
}

void TfrmZarvoTGD::cmdTransmitClick(TObject*) {}
