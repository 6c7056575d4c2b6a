-- Settings database of a new installation: settings and the shipped presets.

create table info(
  info_name text not null primary key,
  info_value text
);

create table preset(
  preset_id integer not null primary key autoincrement,
  preset_class text not null,
  preset_name text not null,
  preset_data text not null
);

create index i_preset1 on preset(preset_class);

create index i_preset2 on preset(preset_name);

replace into preset(preset_id, preset_class, preset_name, preset_data) values(-1, 'Inline_Generic', 'Arrow', 'NumberPins=6
CutSymbols=0123456789
DeepestFirstCut=9
MinCutDiff=2
MaxAdjDiff=7
ReverseBitting=no');

replace into preset(preset_id, preset_class, preset_name, preset_data) values(-2, 'Inline_Generic', 'CorbinRusswin K Class', 'NumberPins=5
CutSymbols=1234567
DeepestFirstCut=6
MinCutDiff=1
MaxAdjDiff=4
ReverseBitting=no');

replace into preset(preset_id, preset_class, preset_name, preset_data) values(-3, 'Inline_Generic', 'CorbinRusswin System 70', 'NumberPins=6
CutSymbols=123456
DeepestFirstCut=5
MinCutDiff=1
MaxAdjDiff=4
ReverseBitting=no');

replace into preset(preset_id, preset_class, preset_name, preset_data) values(-4, 'Inline_Generic', 'Dexter', 'NumberPins=6
CutSymbols=0123456789
DeepestFirstCut=9
MinCutDiff=2
MaxAdjDiff=7
ReverseBitting=no');

replace into preset(preset_id, preset_class, preset_name, preset_data) values(-5, 'Inline_Generic', 'Falcon', 'NumberPins=6
CutSymbols=0123456789
DeepestFirstCut=9
MinCutDiff=2
MaxAdjDiff=7
ReverseBitting=no');

replace into preset(preset_id, preset_class, preset_name, preset_data) values(-6, 'Inline_Generic', 'Lockwood Australia', 'NumberPins=6
CutSymbols=0123456789A
DeepestFirstCut=7
MinCutDiff=2
MaxAdjDiff=7
ReverseBitting=no');

replace into preset(preset_id, preset_class, preset_name, preset_data) values(-7, 'Inline_Generic', 'Kwikset', 'NumberPins=5
CutSymbols=123456
DeepestFirstCut=6
MinCutDiff=1
MaxAdjDiff=4
ReverseBitting=no');

replace into preset(preset_id, preset_class, preset_name, preset_data) values(-8, 'Inline_Generic', 'Ruko/Assa 600', 'NumberPins=6
CutSymbols=987654321
DeepestFirstCut=8
MinCutDiff=2
MaxAdjDiff=5
ReverseBitting=no');

replace into preset(preset_id, preset_class, preset_name, preset_data) values(-9, 'Inline_Generic', 'Sargent', 'NumberPins=6
CutSymbols=123456789A
DeepestFirstCut=9
MinCutDiff=2
MaxAdjDiff=7
ReverseBitting=no');

replace into preset(preset_id, preset_class, preset_name, preset_data) values(-10, 'Inline_Generic', 'Schlage 6 pin', 'NumberPins=6
CutSymbols=0123456789
DeepestFirstCut=10
MinCutDiff=2
MaxAdjDiff=7
ReverseBitting=no');

replace into preset(preset_id, preset_class, preset_name, preset_data) values(-11, 'Inline_GenericIC', 'Best A2', 'NumberPins=7
CutSymbols=0123456789
DeepestCut=9
ShallowestCut=0
DeepestFirstCut=9
MinCutDiff=2
MinPinSize=2
MaxAdjDiff=9
MaxAlikeAdjCuts=2
ReverseBitting=yes
ICStackHeight=23
ICGap=1
ICFirstChamber=1
ICLastChamber=2');

replace into preset(preset_id, preset_class, preset_name, preset_data) values(-12, 'Inline_GenericIC', 'Best A3', 'NumberPins=7
CutSymbols=0123456
DeepestCut=6
ShallowestCut=0
DeepestFirstCut=6
MinCutDiff=1
MinPinSize=1
MaxAdjDiff=6
MaxAlikeAdjCuts=2
ReverseBitting=yes
ICStackHeight=16
ICGap=1
ICFirstChamber=1
ICLastChamber=2');

replace into preset(preset_id, preset_class, preset_name, preset_data) values(-13, 'Inline_GenericIC', 'Best A4', 'NumberPins=7
CutSymbols=012345
DeepestCut=5
ShallowestCut=0
DeepestFirstCut=5
MinCutDiff=1
MinPinSize=1
MaxAdjDiff=5
MaxAlikeAdjCuts=2
ReverseBitting=yes
ICStackHeight=14
ICGap=1
ICFirstChamber=1
ICLastChamber=2');

replace into preset(preset_id, preset_class, preset_name, preset_data) values(-14, 'Inline_Generic', 'Yale .0125"', 'NumberPins=6
CutSymbols=0123456789
DeepestFirstCut=9
MinCutDiff=2
MaxAdjDiff=9
ReverseBitting=no');

replace into preset(preset_id, preset_class, preset_name, preset_data) values(-15, 'Inline_Generic', 'Yale .019"', 'NumberPins=6
CutSymbols=0123456789
DeepestFirstCut=9
MinCutDiff=2
MaxAdjDiff=5
ReverseBitting=no');

replace into preset(preset_id, preset_class, preset_name, preset_data) values(-16, 'Inline_Generic', 'Yale .025"', 'NumberPins=6
CutSymbols=01234567
DeepestFirstCut=7
MinCutDiff=1
MaxAdjDiff=4
ReverseBitting=no
MinPinSize=2');

replace into preset(preset_id, preset_class, preset_name, preset_data) values(-17, 'Inline_CorbinRusswinIC', 'CorbinRusswin System 70 IC', 'NumberPins=6
CutSymbols=123456
DeepestFirstCut=5
MinCutDiff=1
MinPinSize=1
MaxAdjDiff=4
MaxAlikeAdjCuts=2
ReverseBitting=no
ICStackHeight=12
ICGap=1
ICFirstChamber=2
ICLastChamber=5');

-- replace into preset(preset_id, preset_class, preset_name, preset_data) values(-18, 'Inline_7x7', '7x7', 'NumberPins=7
-- CutSymbols=123456
-- DeepestFirstCut=6
-- MinCutDiff=1
-- MinPinSize=2
-- MaxAdjDiff=6
-- ReverseBitting=no');

insert into info(info_name, info_value) values('DatabaseVersion', '7');
