// nn_tokens.h - the conversion of many tokens of a line at once, given where
// each begins and ends, for the line scan of nn_text.cpp. Every conversion
// gives the bits of nnAtof on the token alone.
//
// Internal to the engine.
#ifndef MAVO_NN_TOKENS_H
#define MAVO_NN_TOKENS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Converts the tokens text[starts[k], ends[k]) for k < count into values[k].
// Each token is followed by a separator, a line end, a carriage return
// before it or a NUL; the bytes up to limit are readable (at least eight
// after every token's start); a token's bytes may be changed while it is
// converted and are given back.
typedef void (*NNConvertTokens)(char *text, const int64_t *starts, const int64_t *ends, uint32_t count,
                                double *values, const char *limit);

// The token [start, end) as nnAtof converts it, by whichever road it needs.
double nnConvertToken(char *start, char *end, const char *limit);

// Four tokens at a time with AVX2 (nn_tokens_avx2.cpp); null in a build
// without it. Call it only where the processor has AVX2.
extern const NNConvertTokens nnConvertTokensAvx2;
// The same for tokens known to hold no sign (a token that holds one still
// takes nnConvertToken): fewer steps.
extern const NNConvertTokens nnConvertUnsignedTokensAvx2;

#ifdef __cplusplus
}
#endif

#endif
