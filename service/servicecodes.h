#pragma once
// The result codes kxservice answers with, in the reply's "code". The client
// only maps codes to texts; their meaning is this service's. The programs act
// on two of them: 10011 (login expired: log in again) and 10003 on a password
// change (the current password is wrong).
namespace ServiceCode {
enum : int {
    Ok = 0,
    BadRequest = 1, // not a JSON object, or a field missing or not a string
    TooLarge = 2,   // the request body is above the path's limit
    Internal = 4,   // the service could not store or read its data
    WrongLogin = 10001,
    EmailTaken = 10002, // no longer sent: a known address registers like a new one
    BadEmail = 10003,
    CurrentPasswordWrong = 10003, // on a password change
    PasswordsDiffer = 10004,
    PasswordLength = 10005,
    NicknameLength = 10006,
    WrongCode = 10007,      // wrong or expired verification code
    CodeUsedUp = 10008,     // too many wrong codes: ask for a new one
    UnknownFile = 10009,    // a file path this account did not upload
    NotLoggedIn = 10011,    // no token, an unknown or expired one, or another account's
    UnknownVersion = 10012, // no such version type
    BadConfigType = 10014,
    TooManyTries = 10015, // an abuse limit: wait and try again
    BadArchive = 10016,   // not a ZIP archive, or not one of the two names
    QuotaFull = 10017,    // the account's backups would not fit its quota
};
} // namespace ServiceCode
