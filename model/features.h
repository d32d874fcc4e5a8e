#pragma once
// Parts of the program this version does not have yet. Every button that would
// lead into one of them asks its switch here and stays hidden while it is off,
// so a user never meets a button that does nothing. The work that builds a
// feature turns its switch on, and the buttons appear.
namespace Features {

// The small-screen image editor ("Screen settings" on the main settings page).
constexpr bool kScreenEditor = true;
// Firmware download and flashing ("Repair firmware" on the need-device cover,
// "Start update" of the update warning).
constexpr bool kFirmwareUpdate = true;
// The support page with the maker's contact and website (the website button of
// the receiver-mismatch warning).
constexpr bool kSupportPage = true;

} // namespace Features
