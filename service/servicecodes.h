#pragma once
// The result codes kxservice answers with, in the reply's "code". The client
// only maps codes to texts; their meaning is this service's.
namespace ServiceCode {
enum : int {
    Ok = 0,
    BadRequest = 1,  // not a JSON object, or a field missing or not a string
    TooLarge = 2,    // the request body is above the path's limit
    NotLoggedIn = 3, // no token, an unknown or expired one, or another account's
    Internal = 4,    // the service could not store or read its data
    WrongLogin = 10001,
    EmailTaken = 10002,
    BadEmail = 10003,
    PasswordsDiffer = 10004,
    PasswordLength = 10005,
    NicknameLength = 10006,
    WrongCode = 10007,      // wrong or expired verification code
    CodeUsedUp = 10008,     // too many wrong codes: ask for a new one
    UnknownFile = 10009,    // a file path this account did not upload
    BadArchive = 10011,     // not a ZIP archive, or not one of the two names
    UnknownVersion = 10012, // no such version type
    NoAccount = 10013,
    BadConfigType = 10014,
    CodeConfirmed = 20004, // the code sent earlier is confirmed: set the new password
};
} // namespace ServiceCode
