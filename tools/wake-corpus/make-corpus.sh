#!/bin/bash
# Makes the wake phrase corpus: speech synthesised now (flite's CMU voices,
# espeak-ng as a harder extra), joined and mixed with noise by sox. Nothing of
# it is kept in the repository.
#
#   make-corpus.sh [--slice test|full] OUTDIR
#
# OUTDIR receives one 16 kHz 16-bit mono WAV per case and manifest.tsv with
# the columns: file kind group voice noise snr phrase_end expected
#   kind        positive | negative
#   phrase_end  seconds from the start of the file to the end of the wake
#               phrase (positives), "-" otherwise
#   expected    the suffix the listener should hand on, or "-"
# The "test" slice is small and fixed (clean speech of one voice and a few
# noisy cases) so that tests stay quick; "full" is everything.
set -euo pipefail

slice=full
if [[ ${1:-} == --slice ]]; then
    slice=$2
    shift 2
fi
out=${1:?usage: make-corpus.sh [--slice test|full] OUTDIR}
here=$(cd "$(dirname "$0")" && pwd)
texts=$here/texts.tsv

for tool in flite sox; do
    command -v "$tool" >/dev/null || { echo "make-corpus: $tool is not installed" >&2; exit 2; }
done

mkdir -p "$out/pieces"
pieces=$out/pieces
manifest=$out/manifest.tsv
printf 'file\tkind\tgroup\tvoice\tnoise\tsnr\tphrase_end\texpected\n' >"$manifest"

RATE=16000
FMT=(-r $RATE -c 1 -b 16 -e signed-integer)

# voice names: flite voices as <voice>@<stretch>, espeak-ng as espeak@<speed>
if [[ $slice == test ]]; then
    voices=(rms@1.0 awb@1.0)
    noises=(clean)
    negative_noises=(clean pink:10)
else
    voices=(slt@1.0 slt@1.2 rms@1.0 rms@1.2 awb@1.0 espeak@150)
    noises=(clean pink:20 pink:10 pink:5 brown:20 brown:10 brown:5 babble:20 babble:10 babble:5)
    negative_noises=(clean pink:10 brown:10 babble:10)
fi

# piece VOICE TEXT -> path of a trimmed WAV of TEXT spoken by VOICE
piece() {
    local voice=${1%@*} rate=${1#*@} text=$2
    local name
    name=$(printf '%s|%s' "$1" "$text" | md5sum | cut -c1-16)
    local path=$pieces/$name.wav
    if [[ ! -s $path ]]; then
        local raw=$pieces/$name.raw.wav
        if [[ $voice == espeak ]]; then
            espeak-ng -v en-us -s "$rate" -w "$raw" "$text"
        else
            flite -voice "$voice" --setf duration_stretch="$rate" -t "$text" -o "$raw"
        fi
        # Trim the synthesiser's own leading and trailing silence.
        sox "$raw" "${FMT[@]}" "$path" silence 1 0.01 0.3% reverse silence 1 0.01 0.3% reverse
        rm -f "$raw"
    fi
    echo "$path"
}

duration() { soxi -D "$1"; }
rms() { sox "$1" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}'; }

# silence SECONDS -> path
silence() {
    local path=$pieces/sil-$1.wav
    [[ -s $path ]] || sox -n "${FMT[@]}" "$path" trim 0 "$1"
    echo "$path"
}

# Babble: three ordinary sentences by other voices, mixed, looped.
babble_source() {
    local path=$pieces/babble.wav
    if [[ ! -s $path ]]; then
        local a b c
        a=$(piece awb@1.0 "we should finish the report by friday and send the file to the team")
        b=$(piece rms@0.9 "the train was late again this morning so i missed the meeting")
        c=$(piece slt@1.1 "could you pass me the coffee please i think it will rain this afternoon")
        sox -m -v 1 "$a" -v 1 "$b" -v 1 "$c" "${FMT[@]}" "$path" repeat 6
    fi
    echo "$path"
}

# mix CLEAN NOISE SNR SPEECH_RMS OUT
mix() {
    local clean=$1 kind=$2 snr=$3 speech_rms=$4 target=$5
    local dur noise gain noise_rms
    dur=$(duration "$clean")
    noise=$pieces/noise-$kind-$$.wav
    case $kind in
        pink) sox -n "${FMT[@]}" "$noise" synth "$dur" pinknoise ;;
        brown) sox -n "${FMT[@]}" "$noise" synth "$dur" brownnoise ;;
        babble) sox "$(babble_source)" "${FMT[@]}" "$noise" trim 0 "$dur" ;;
    esac
    noise_rms=$(rms "$noise")
    gain=$(awk -v s="$speech_rms" -v n="$noise_rms" -v snr="$snr" 'BEGIN { printf "%.6f", s / n / exp(log(10) * snr / 20) }')
    sox -G -m -v 0.5 "$clean" -v "$(awk -v g="$gain" 'BEGIN { printf "%.6f", g * 0.5 }')" "$noise" "${FMT[@]}" "$target" gain -n -3
    rm -f "$noise"
}

count=0
while IFS=$'\t' read -r group prefix speech expected; do
    [[ -z $group || $group == \#* ]] && continue
    case $group in
        alone|command|sentence) kind=positive; conditions=("${noises[@]}") ;;
        *) kind=negative; conditions=("${negative_noises[@]}") ;;
    esac
    if [[ $slice == test ]]; then
        # A fixed handful: the lone wake phrase, two commands, one embedded
        # wake, and negatives that must not wake.
        case "$group|$speech" in
            "alone|-"|"command|make the layer brighter by twenty"|"command|set the layer opacity to fifty"|"sentence|open the sunset photo") ;;
            "near-miss|hey kevin"|"near-miss|hey calvin"|"near-miss|okay kelso"|"ordinary|what time is the meeting tomorrow"|"command-only|set the layer opacity to fifty") ;;
            *) continue ;;
        esac
    fi
    for voice in "${voices[@]}"; do
        [[ $voice == espeak@* ]] && ! command -v espeak-ng >/dev/null && continue
        parts=("$(silence 0.4)")
        speech_parts=()
        phrase_end=-
        if [[ $kind == positive ]]; then
            if [[ $prefix != - ]]; then
                p=$(piece "$voice" "$prefix"); parts+=("$p" "$(silence 0.25)"); speech_parts+=("$p")
            fi
            w=$(piece "$voice" "Hey Kelvo"); parts+=("$w"); speech_parts+=("$w")
            # Where the wake phrase ends, from the lengths of what comes before it.
            phrase_end=$(for f in "${parts[@]}"; do duration "$f"; done | awk '{ s += $1 } END { printf "%.3f", s }')
            if [[ $speech != - ]]; then
                c=$(piece "$voice" "$speech"); parts+=("$(silence 0.25)" "$c"); speech_parts+=("$c")
            fi
        else
            c=$(piece "$voice" "$speech"); parts+=("$c"); speech_parts+=("$c")
        fi
        parts+=("$(silence 0.8)")
        id=$(printf '%s|%s|%s|%s' "$group" "$prefix" "$speech" "$voice" | md5sum | cut -c1-10)
        clean=$pieces/$id-clean.wav
        sox "${parts[@]}" "${FMT[@]}" "$clean"
        speech_only=$pieces/$id-speech.wav
        sox "${speech_parts[@]}" "${FMT[@]}" "$speech_only"
        speech_rms=$(rms "$speech_only")
        rm -f "$speech_only"
        for cond in "${conditions[@]}"; do
            if [[ $cond == clean ]]; then
                noise=clean; snr=-
                file=$group-$id-clean.wav
                cp "$clean" "$out/$file"
            else
                noise=${cond%:*}; snr=${cond#*:}
                file=$group-$id-$noise$snr.wav
                mix "$clean" "$noise" "$snr" "$speech_rms" "$out/$file"
            fi
            printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$file" "$kind" "$group" "$voice" "$noise" "$snr" "$phrase_end" "$expected" >>"$manifest"
            count=$((count + 1))
        done
        rm -f "$clean"
    done
done <"$texts"
echo "make-corpus: $count files in $out" >&2
