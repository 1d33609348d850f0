#!/usr/bin/perl
# Lists the #include lines that run against the floors of tools/layers.txt (a file including a
# header of a higher floor), except the exceptions named there. Exit 1 when there is one.
#   tools/check-layers.pl [SOURCE_ROOT]
use strict;
use warnings;
use File::Find;

my $root = shift // '.';
my $layers = "$root/tools/layers.txt";
open(my $fh, '<', $layers) or die "check-layers: cannot read $layers: $!\n";
my (%floor, %allowed);
my $level = 0;
while (my $line = <$fh>) {
    $line =~ s/#.*//;
    next unless $line =~ /\S/;
    my @words = split ' ', $line;
    my $kind = shift @words;
    if ($kind eq 'floor') {
        $floor{$_} = $level for @words;
        ++$level;
    } elsif ($kind eq 'allow' && @words == 2) {
        $allowed{"$words[0] $words[1]"} = 1;
    } else {
        die "check-layers: $layers: cannot read \"$line\"\n";
    }
}
close $fh;

# The floor of a path: its longest listed prefix (undef outside the floors: tests, tools, fuzz).
sub floor_of {
    my ($path) = @_;
    my @parts = split m{/}, $path;
    for (my $n = @parts; $n > 0; --$n) {
        my $prefix = join '/', @parts[0 .. $n - 1];
        return ($prefix, $floor{$prefix}) if exists $floor{$prefix};
    }
    return (undef, undef);
}

# A path with its "." and ".." steps folded away (undef when it climbs above the root).
sub fold {
    my ($path) = @_;
    my @out;
    for my $part (split m{/+}, $path) {
        next if $part eq '' || $part eq '.';
        if ($part eq '..') {
            return undef unless @out;
            pop @out;
        } else {
            push @out, $part;
        }
    }
    return join '/', @out;
}

# The root-relative file an include names, found as the compiler finds it: a quoted name first
# beside the including file, then (quoted or in angle brackets) under the root, the one include
# folder of every target. A name in angle brackets found nowhere under the root is a system
# header (undef).
sub resolve {
    my ($rel, $name, $quoted) = @_;
    (my $dir = $rel) =~ s{/?[^/]*$}{};
    if ($quoted) {
        my $beside = fold($dir eq '' ? $name : "$dir/$name");
        return $beside if defined $beside && -e "$root/$beside";
    }
    my $under = fold($name);
    return $under if defined $under && ($quoted || -e "$root/$under");
    return undef;
}

# The include lines of a source: every directive the preprocessor takes (#include, #include_next,
# #import, any spaces and comments around the '#', lines continued by a backslash), with a name
# given by a macro replaced by the macro's definition in the same file. Returns [line, name,
# quoted] for each.
sub includes_of {
    my ($path) = @_;
    open(my $src, '<', $path) or return ();
    my @lines = <$src>;
    close $src;
    # Lines continued by a backslash join first (each joined line keeps the number of its first
    # physical line), then comments go, strings and characters kept whole, a comment's line
    # breaks kept so the lines stay numbered.
    my (@first, $text);
    for (my $i = 0; $i < @lines; ++$i) {
        push @first, $i + 1;
        my $joined = $lines[$i];
        $joined .= $lines[++$i] while $joined =~ s/\\\r?\n\z// && $i + 1 < @lines;
        $joined .= "\n" unless $joined =~ /\n\z/;
        $text .= $joined;
    }
    return () unless defined $text;
    $text =~ s{("(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*')|/\*(.*?)\*/|//[^\n]*}
              {defined $1 ? $1 : defined $2 ? ' ' . ("\n" x ($2 =~ tr/\n//)) : ''}gse;
    my @logical;
    my $n = 0;
    my %macro;
    for my $line (split /\n/, $text, -1) {
        last if $n >= @first;
        push @logical, [$first[$n++], $line];
        $macro{$1} = $2 if $line =~ /^\s*#\s*define\s+(\w+)\s+([<"][^>"]*[>"])/;
    }
    my @found;
    for my $entry (@logical) {
        my ($line, $text) = @$entry;
        next unless $text =~ /^\s*#\s*(?:include_next|include|import)\b\s*(.*?)\s*$/;
        my $operand = $1;
        $operand = $macro{$operand} if $operand =~ /^\w+$/ && exists $macro{$operand};
        if ($operand =~ /^"([^"]+)"/) {
            push @found, [$line, $1, 1];
        } elsif ($operand =~ /^<([^>]+)>/) {
            push @found, [$line, $1, 0];
        }
    }
    return @found;
}

my @wrong;
my @tops = grep { !m{/} && -d "$root/$_" } keys %floor;
find({ no_chdir => 1, wanted => sub {
    return unless /\.(h|hh|hpp|hxx|inl|inc|ipp|c|cc|cpp|cxx)$/;
    (my $rel = $File::Find::name) =~ s{^\Q$root\E/}{};
    my ($from, $fromFloor) = floor_of($rel);
    return unless defined $fromFloor;
    for my $include (includes_of($File::Find::name)) {
        my ($line, $name, $quoted) = @$include;
        my $target = resolve($rel, $name, $quoted);
        next unless defined $target;
        my ($to, $toFloor) = floor_of($target);
        next unless defined $toFloor && $toFloor > $fromFloor;
        next if $allowed{"$from $to"};
        my $shown = $quoted ? "\"$name\"" : "<$name>";
        $shown .= " ($target)" if $target ne $name;
        push @wrong, "$rel:$line: $from includes $shown ($to is above it)";
    }
}}, map { "$root/$_" } @tops);

print "$_\n" for sort @wrong;
printf "%d include(s) run against the floors of tools/layers.txt\n", scalar @wrong if @wrong;
exit(@wrong ? 1 : 0);
