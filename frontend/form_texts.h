#pragma once
// Texts of the window that the handlers compare with or write: the view shows them, the
// controller decides by them. They stay exactly as the users of the program have always seen them.

namespace tessaly {

// ComboBox2, the kind of terrestrial link (the backslash is part of the text).
inline constexpr const char16_t* kLinkTypes[] = {
    u"Dialup модем или GPRS",
    u"Выделенная линия 64-128 Кбит\\с",
    u"Выделенная линия 256-512 Кбит\\с",
    u"Выделенная линия 1 Мбит\\с и выше",
};
// ComboBox3, the connection type.
inline constexpr const char16_t* kWithoutVpn = u"Velotra без VPN";
inline constexpr const char16_t* kWithVpn = u"Velotra с VPN";
// ComboBox4's first item, the local-area connection.
inline constexpr const char16_t* kLanConnection = u"Подключение по локальной сети";

// Button4's caption, which is also the connection's state.
inline constexpr const char16_t* kConnectCaption = u"Запустить соединение через Velotra";
inline constexpr const char16_t* kDisconnectCaption = u"Отключить Velotra!!!";

}  // namespace tessaly
