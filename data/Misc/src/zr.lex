// The scanner of the mission script language: its parameters, character sets, the named terminals
// of zr.y, white space and comments. The literal terminals ("class", ";", "+=") come from zr.y;
// a literal wins over a named terminal that matches the same text (the keyword "if" is no
// Identifier). The language ignores case.

"Name"           = zr
"Version"        = 1.0
"Author"         = zrgame
"About"          = The mission script language
"Case Sensitive" = False

{Letter}         = [A-Za-z_]
{Digit}          = [0-9]
{NonZeroDigit}   = [1-9]
{Blank}          = [ \t\r\n\f\v]

Identifier                            = {Letter} ({Letter} | {Digit})*
StartWithNoZeroDecimalIntegerLiteral  = {NonZeroDigit} {Digit}* | '0'

Whitespace                            = {Blank}+
Comment Line                          = '//'
Comment Start                         = '/*'
Comment End                           = '*/'
