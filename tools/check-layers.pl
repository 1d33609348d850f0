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

my @wrong;
my @tops = grep { !m{/} && -d "$root/$_" } keys %floor;
find({ no_chdir => 1, wanted => sub {
    return unless /\.(h|cpp)$/;
    (my $rel = $File::Find::name) =~ s{^\Q$root\E/}{};
    my ($from, $fromFloor) = floor_of($rel);
    return unless defined $fromFloor;
    open(my $src, '<', $File::Find::name) or return;
    while (my $l = <$src>) {
        next unless $l =~ /^\s*#\s*include\s*"([^"]+)"/;
        my $target = $1;
        my ($to, $toFloor) = floor_of($target);
        next unless defined $toFloor && $toFloor > $fromFloor;
        next if $allowed{"$from $to"};
        push @wrong, "$rel:$.: $from includes $target ($to is above it)";
    }
    close $src;
}}, map { "$root/$_" } @tops);

print "$_\n" for sort @wrong;
printf "%d include(s) run against the floors of tools/layers.txt\n", scalar @wrong if @wrong;
exit(@wrong ? 1 : 0);
