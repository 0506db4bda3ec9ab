#pragma once
// The rules added to the language's own for the sound folder's order (see tri_sons.cpp). Also
// compiled at build time into the collator's binary form (collateur_binaire.cpp).

namespace kv {

// The symbols in Windows' order (space, no-break space, ! " # $ % & ( ) * , . / : ; ? @ [ \ ]
// ^ _ ` { | } ~ ¨ ´ €, then + < = > « » × ÷ § °), placed just before the digits, each quoted
// (the rules take no escapes). Hyphen and apostrophe are not among them (the sort passes over them).
constexpr char16_t kSymbolesWindows[] =
    u"&[before 1]0<' '<'\u00A0'<'!'<'\"'<'#'<'$'<'%'<'&'<'('<')'<'*'<','<'.'<'/'<':'<';'<'?'<'@'<'['<'\\'<']'"
    u"<'^'<'_'<'`'<'{'<'|'<'}'<'~'<'\u00A8'<'\u00B4'<'\u20AC'<'+'<'<'<'='<'>'<'\u00AB'<'\u00BB'<'\u00D7'"
    u"<'\u00F7'<'\u00A7'<'\u00B0'";

}  // namespace kv
