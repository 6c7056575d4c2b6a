-- An interchangeable-core project of an earlier build, released: its cores hold the pinning that build gave them,
-- which differs from what its keys give them now (without the control key's cut outside the control chambers 2-4).
-- Key X, across the two trees, fits the lines its keys would give AK3.4 but not the pinning AK3.4 holds.
CREATE TABLE info (
  info_name text not null primary key,
  info_value text
);
INSERT INTO info VALUES('FileVersion','7');
INSERT INTO info VALUES('MinAppVersion','2013');
INSERT INTO info VALUES('UUID','A83A69-ZP3P0J1-6XT93K1-T1FWKN');
INSERT INTO info VALUES('SystemType','Inline_GenericIC');
INSERT INTO info VALUES('TSystemType_GenericInline',replace('NumberPins=6\nCutSymbols=0123456789\nDeepestCut=9\nShallowestCut=0\nDeepestFirstCut=9\nMinCutDiff=2\nMinPinSize=2\nMaxAdjDiff=3\nMaxAlikeAdjCuts=3\nMasterKey=013576\nCylinderOrder=FEDCBA\nPreset=ictight\nReverseBitting=no','\n',char(10)));
INSERT INTO info VALUES('TSystemType_GenericIC',replace('ICStackHeight=23\nICGap=1\nICFirstChamber=2\nICLastChamber=4\nICControlCode=033576','\n',char(10)));
CREATE TABLE keys (
  key_id integer not null primary key AUTOINCREMENT,
  key_number text,
  key_description text,
  key_profile text,
  key_cuts text,
  key_order integer,
  key_version integer
);
INSERT INTO keys VALUES(1,'ATOP','key ATOP','','013530',0,1);
INSERT INTO keys VALUES(2,'AK1','key AK1','','035330',1,1);
INSERT INTO keys VALUES(3,'AK1.1','key AK1.1','','035798',2,1);
INSERT INTO keys VALUES(4,'AK1.2','key AK1.2','','235330',3,1);
INSERT INTO keys VALUES(5,'AK1.3','key AK1.3','','435330',4,1);
INSERT INTO keys VALUES(6,'AK1.4','key AK1.4','','635330',5,1);
INSERT INTO keys VALUES(7,'AK2','key AK2','','031130',6,1);
INSERT INTO keys VALUES(8,'AK2.1','key AK2.1','','231130',7,1);
INSERT INTO keys VALUES(9,'AK2.2','key AK2.2','','431130',8,1);
INSERT INTO keys VALUES(10,'AK2.3','key AK2.3','','631130',9,1);
INSERT INTO keys VALUES(11,'AK2.4','key AK2.4','','855754',10,1);
INSERT INTO keys VALUES(12,'AK3','key AK3','','031330',11,1);
INSERT INTO keys VALUES(13,'AK3.1','key AK3.1','','231330',12,1);
INSERT INTO keys VALUES(14,'AK3.2','key AK3.2','','431330',13,1);
INSERT INTO keys VALUES(15,'AK3.3','key AK3.3','','631330',14,1);
INSERT INTO keys VALUES(16,'AK3.4','key AK3.4','','857798',15,1);
INSERT INTO keys VALUES(17,'BTOP','key BTOP','','013532',16,1);
INSERT INTO keys VALUES(18,'BK1','key BK1','','013132',17,1);
INSERT INTO keys VALUES(19,'BK1.1','key BK1.1','','035758',18,1);
INSERT INTO keys VALUES(20,'BK1.2','key BK1.2','','231132',19,1);
INSERT INTO keys VALUES(21,'BK1.3','key BK1.3','','431132',20,1);
INSERT INTO keys VALUES(22,'BK1.4','key BK1.4','','631132',21,1);
INSERT INTO keys VALUES(23,'BK1.5','key BK1.5','','235752',22,1);
INSERT INTO keys VALUES(24,'BK2','key BK2','','013332',23,1);
INSERT INTO keys VALUES(25,'BK2.1','key BK2.1','','235332',24,1);
INSERT INTO keys VALUES(26,'BK2.2','key BK2.2','','035358',25,1);
INSERT INTO keys VALUES(27,'BK2.3','key BK2.3','','231332',26,1);
INSERT INTO keys VALUES(28,'BK2.4','key BK2.4','','255332',27,1);
INSERT INTO keys VALUES(29,'BK2.5','key BK2.5','','435332',28,1);
INSERT INTO keys VALUES(30,'X','key X','','013578',29,1);
CREATE TABLE locks (
  lock_id integer not null primary key AUTOINCREMENT,
  lock_number text,
  lock_description text,
  lock_profile text,
  lock_pinning text,
  lock_order integer,
  lock_version integer,
  hardware_id integer references hardware(hardware_id)
);
INSERT INTO locks VALUES(1,'AK1.1','door AK1.1','','0/12AA/328A/32288/342/08',0,1,NULL);
INSERT INTO locks VALUES(2,'AK1.2','door AK1.2','','02/12AA/328A/32A8/3/0',1,1,NULL);
INSERT INTO locks VALUES(3,'AK1.3','door AK1.3','','04/12AA/328A/32A8/3/0',2,1,NULL);
INSERT INTO locks VALUES(4,'AK1.4','door AK1.4','','06/12AA/328A/32A8/3/0',3,1,NULL);
INSERT INTO locks VALUES(5,'AK2.1','door AK2.1','','02/12AA/12AA/14A8/3/0',4,1,NULL);
INSERT INTO locks VALUES(6,'AK2.2','door AK2.2','','04/12AA/12AA/14A8/3/0',5,1,NULL);
INSERT INTO locks VALUES(7,'AK2.3','door AK2.3','','06/12AA/12AA/14A8/3/0',6,1,NULL);
INSERT INTO locks VALUES(8,'AK2.4','door AK2.4','','08/1228A/1228A/14288/32/04',7,1,NULL);
INSERT INTO locks VALUES(9,'AK3.1','door AK3.1','','02/12AA/12AA/32A8/3/0',8,1,NULL);
INSERT INTO locks VALUES(10,'AK3.2','door AK3.2','','04/12AA/12AA/32A8/3/0',9,1,NULL);
INSERT INTO locks VALUES(11,'AK3.3','door AK3.3','','06/12AA/12AA/32A8/3/0',10,1,NULL);
INSERT INTO locks VALUES(12,'AK3.4','door AK3.4','','08/1228A/1246A/32288/36/08',11,1,NULL);
INSERT INTO locks VALUES(13,'BK1.1','door BK1.1','','0/12AA/328A/14288/322/26',12,1,NULL);
INSERT INTO locks VALUES(14,'BK1.2','door BK1.2','','02/12AA/12AA/14A8/3/2',13,1,NULL);
INSERT INTO locks VALUES(15,'BK1.3','door BK1.3','','04/12AA/12AA/14A8/3/2',14,1,NULL);
INSERT INTO locks VALUES(16,'BK1.4','door BK1.4','','06/12AA/12AA/14A8/3/2',15,1,NULL);
INSERT INTO locks VALUES(17,'BK1.5','door BK1.5','','02/12AA/328A/14288/32/2',16,1,NULL);
INSERT INTO locks VALUES(18,'BK2.1','door BK2.1','','02/12AA/328A/32A8/3/2',17,1,NULL);
INSERT INTO locks VALUES(19,'BK2.2','door BK2.2','','0/12AA/328A/32A8/322/26',18,1,NULL);
INSERT INTO locks VALUES(20,'BK2.3','door BK2.3','','02/12AA/12AA/32A8/3/2',19,1,NULL);
INSERT INTO locks VALUES(21,'BK2.4','door BK2.4','','02/148A/328A/32A8/3/2',20,1,NULL);
INSERT INTO locks VALUES(22,'BK2.5','door BK2.5','','04/12AA/328A/32A8/3/2',21,1,NULL);
CREATE TABLE key_lock (
  key_id integer not null,
  lock_id integer not null,
  key_lock_version integer,
  constraint pk_key_lock primary key (key_id, lock_id)
);
INSERT INTO key_lock VALUES(1,1,1);
INSERT INTO key_lock VALUES(2,1,1);
INSERT INTO key_lock VALUES(3,1,1);
INSERT INTO key_lock VALUES(1,2,1);
INSERT INTO key_lock VALUES(2,2,1);
INSERT INTO key_lock VALUES(4,2,1);
INSERT INTO key_lock VALUES(1,3,1);
INSERT INTO key_lock VALUES(2,3,1);
INSERT INTO key_lock VALUES(5,3,1);
INSERT INTO key_lock VALUES(1,4,1);
INSERT INTO key_lock VALUES(2,4,1);
INSERT INTO key_lock VALUES(6,4,1);
INSERT INTO key_lock VALUES(1,5,1);
INSERT INTO key_lock VALUES(7,5,1);
INSERT INTO key_lock VALUES(8,5,1);
INSERT INTO key_lock VALUES(1,6,1);
INSERT INTO key_lock VALUES(7,6,1);
INSERT INTO key_lock VALUES(9,6,1);
INSERT INTO key_lock VALUES(1,7,1);
INSERT INTO key_lock VALUES(7,7,1);
INSERT INTO key_lock VALUES(10,7,1);
INSERT INTO key_lock VALUES(1,8,1);
INSERT INTO key_lock VALUES(7,8,1);
INSERT INTO key_lock VALUES(11,8,1);
INSERT INTO key_lock VALUES(1,9,1);
INSERT INTO key_lock VALUES(12,9,1);
INSERT INTO key_lock VALUES(13,9,1);
INSERT INTO key_lock VALUES(1,10,1);
INSERT INTO key_lock VALUES(12,10,1);
INSERT INTO key_lock VALUES(14,10,1);
INSERT INTO key_lock VALUES(1,11,1);
INSERT INTO key_lock VALUES(12,11,1);
INSERT INTO key_lock VALUES(15,11,1);
INSERT INTO key_lock VALUES(1,12,1);
INSERT INTO key_lock VALUES(12,12,1);
INSERT INTO key_lock VALUES(16,12,1);
INSERT INTO key_lock VALUES(17,13,1);
INSERT INTO key_lock VALUES(18,13,1);
INSERT INTO key_lock VALUES(19,13,1);
INSERT INTO key_lock VALUES(17,14,1);
INSERT INTO key_lock VALUES(18,14,1);
INSERT INTO key_lock VALUES(20,14,1);
INSERT INTO key_lock VALUES(17,15,1);
INSERT INTO key_lock VALUES(18,15,1);
INSERT INTO key_lock VALUES(21,15,1);
INSERT INTO key_lock VALUES(17,16,1);
INSERT INTO key_lock VALUES(18,16,1);
INSERT INTO key_lock VALUES(22,16,1);
INSERT INTO key_lock VALUES(17,17,1);
INSERT INTO key_lock VALUES(18,17,1);
INSERT INTO key_lock VALUES(23,17,1);
INSERT INTO key_lock VALUES(17,18,1);
INSERT INTO key_lock VALUES(24,18,1);
INSERT INTO key_lock VALUES(25,18,1);
INSERT INTO key_lock VALUES(17,19,1);
INSERT INTO key_lock VALUES(24,19,1);
INSERT INTO key_lock VALUES(26,19,1);
INSERT INTO key_lock VALUES(17,20,1);
INSERT INTO key_lock VALUES(24,20,1);
INSERT INTO key_lock VALUES(27,20,1);
INSERT INTO key_lock VALUES(17,21,1);
INSERT INTO key_lock VALUES(24,21,1);
INSERT INTO key_lock VALUES(28,21,1);
INSERT INTO key_lock VALUES(17,22,1);
INSERT INTO key_lock VALUES(24,22,1);
INSERT INTO key_lock VALUES(29,22,1);
INSERT INTO key_lock VALUES(30,1,1);
INSERT INTO key_lock VALUES(30,13,1);
INSERT INTO key_lock VALUES(30,19,1);
CREATE TABLE releases (
  release_id integer not null primary key,
  release_date date not null,
  release_notes text
);
INSERT INTO releases VALUES(1,'2026-12-17 20:56:42','r');
CREATE TABLE rel_keys (
  key_id integer not null,
  key_number text,
  key_description text,
  key_profile text,
  key_cuts text,
  key_order integer,
  key_version integer not null,
  was_deleted integer not null default 0,
  constraint pk_rel_keys primary key (key_version, key_id),
  constraint fk_rel_keys1 foreign key (key_version) references releases(release_id) on delete cascade
);
INSERT INTO rel_keys VALUES(1,'ATOP','key ATOP','','013530',0,1,0);
INSERT INTO rel_keys VALUES(2,'AK1','key AK1','','035330',1,1,0);
INSERT INTO rel_keys VALUES(3,'AK1.1','key AK1.1','','035798',2,1,0);
INSERT INTO rel_keys VALUES(4,'AK1.2','key AK1.2','','235330',3,1,0);
INSERT INTO rel_keys VALUES(5,'AK1.3','key AK1.3','','435330',4,1,0);
INSERT INTO rel_keys VALUES(6,'AK1.4','key AK1.4','','635330',5,1,0);
INSERT INTO rel_keys VALUES(7,'AK2','key AK2','','031130',6,1,0);
INSERT INTO rel_keys VALUES(8,'AK2.1','key AK2.1','','231130',7,1,0);
INSERT INTO rel_keys VALUES(9,'AK2.2','key AK2.2','','431130',8,1,0);
INSERT INTO rel_keys VALUES(10,'AK2.3','key AK2.3','','631130',9,1,0);
INSERT INTO rel_keys VALUES(11,'AK2.4','key AK2.4','','855754',10,1,0);
INSERT INTO rel_keys VALUES(12,'AK3','key AK3','','031330',11,1,0);
INSERT INTO rel_keys VALUES(13,'AK3.1','key AK3.1','','231330',12,1,0);
INSERT INTO rel_keys VALUES(14,'AK3.2','key AK3.2','','431330',13,1,0);
INSERT INTO rel_keys VALUES(15,'AK3.3','key AK3.3','','631330',14,1,0);
INSERT INTO rel_keys VALUES(16,'AK3.4','key AK3.4','','857798',15,1,0);
INSERT INTO rel_keys VALUES(17,'BTOP','key BTOP','','013532',16,1,0);
INSERT INTO rel_keys VALUES(18,'BK1','key BK1','','013132',17,1,0);
INSERT INTO rel_keys VALUES(19,'BK1.1','key BK1.1','','035758',18,1,0);
INSERT INTO rel_keys VALUES(20,'BK1.2','key BK1.2','','231132',19,1,0);
INSERT INTO rel_keys VALUES(21,'BK1.3','key BK1.3','','431132',20,1,0);
INSERT INTO rel_keys VALUES(22,'BK1.4','key BK1.4','','631132',21,1,0);
INSERT INTO rel_keys VALUES(23,'BK1.5','key BK1.5','','235752',22,1,0);
INSERT INTO rel_keys VALUES(24,'BK2','key BK2','','013332',23,1,0);
INSERT INTO rel_keys VALUES(25,'BK2.1','key BK2.1','','235332',24,1,0);
INSERT INTO rel_keys VALUES(26,'BK2.2','key BK2.2','','035358',25,1,0);
INSERT INTO rel_keys VALUES(27,'BK2.3','key BK2.3','','231332',26,1,0);
INSERT INTO rel_keys VALUES(28,'BK2.4','key BK2.4','','255332',27,1,0);
INSERT INTO rel_keys VALUES(29,'BK2.5','key BK2.5','','435332',28,1,0);
INSERT INTO rel_keys VALUES(30,'X','key X','','013578',29,1,0);
CREATE TABLE rel_locks (
  lock_id integer not null,
  lock_number text,
  lock_description text,
  lock_profile text,
  lock_pinning text,
  lock_order integer,
  lock_version integer,
  was_deleted integer not null default 0,
  hardware_id integer references hardware(hardware_id),
  constraint pk_rel_locks primary key (lock_version, lock_id),
  constraint fk_rel_locks1 foreign key (lock_version) references releases(release_id) on delete cascade
);
INSERT INTO rel_locks VALUES(1,'AK1.1','door AK1.1','','0/12AA/328A/32288/342/08',0,1,0,NULL);
INSERT INTO rel_locks VALUES(2,'AK1.2','door AK1.2','','02/12AA/328A/32A8/3/0',1,1,0,NULL);
INSERT INTO rel_locks VALUES(3,'AK1.3','door AK1.3','','04/12AA/328A/32A8/3/0',2,1,0,NULL);
INSERT INTO rel_locks VALUES(4,'AK1.4','door AK1.4','','06/12AA/328A/32A8/3/0',3,1,0,NULL);
INSERT INTO rel_locks VALUES(5,'AK2.1','door AK2.1','','02/12AA/12AA/14A8/3/0',4,1,0,NULL);
INSERT INTO rel_locks VALUES(6,'AK2.2','door AK2.2','','04/12AA/12AA/14A8/3/0',5,1,0,NULL);
INSERT INTO rel_locks VALUES(7,'AK2.3','door AK2.3','','06/12AA/12AA/14A8/3/0',6,1,0,NULL);
INSERT INTO rel_locks VALUES(8,'AK2.4','door AK2.4','','08/1228A/1228A/14288/32/04',7,1,0,NULL);
INSERT INTO rel_locks VALUES(9,'AK3.1','door AK3.1','','02/12AA/12AA/32A8/3/0',8,1,0,NULL);
INSERT INTO rel_locks VALUES(10,'AK3.2','door AK3.2','','04/12AA/12AA/32A8/3/0',9,1,0,NULL);
INSERT INTO rel_locks VALUES(11,'AK3.3','door AK3.3','','06/12AA/12AA/32A8/3/0',10,1,0,NULL);
INSERT INTO rel_locks VALUES(12,'AK3.4','door AK3.4','','08/1228A/1246A/32288/36/08',11,1,0,NULL);
INSERT INTO rel_locks VALUES(13,'BK1.1','door BK1.1','','0/12AA/328A/14288/322/26',12,1,0,NULL);
INSERT INTO rel_locks VALUES(14,'BK1.2','door BK1.2','','02/12AA/12AA/14A8/3/2',13,1,0,NULL);
INSERT INTO rel_locks VALUES(15,'BK1.3','door BK1.3','','04/12AA/12AA/14A8/3/2',14,1,0,NULL);
INSERT INTO rel_locks VALUES(16,'BK1.4','door BK1.4','','06/12AA/12AA/14A8/3/2',15,1,0,NULL);
INSERT INTO rel_locks VALUES(17,'BK1.5','door BK1.5','','02/12AA/328A/14288/32/2',16,1,0,NULL);
INSERT INTO rel_locks VALUES(18,'BK2.1','door BK2.1','','02/12AA/328A/32A8/3/2',17,1,0,NULL);
INSERT INTO rel_locks VALUES(19,'BK2.2','door BK2.2','','0/12AA/328A/32A8/322/26',18,1,0,NULL);
INSERT INTO rel_locks VALUES(20,'BK2.3','door BK2.3','','02/12AA/12AA/32A8/3/2',19,1,0,NULL);
INSERT INTO rel_locks VALUES(21,'BK2.4','door BK2.4','','02/148A/328A/32A8/3/2',20,1,0,NULL);
INSERT INTO rel_locks VALUES(22,'BK2.5','door BK2.5','','04/12AA/328A/32A8/3/2',21,1,0,NULL);
CREATE TABLE rel_key_lock (
  key_id integer not null,
  lock_id integer not null,
  key_lock_version integer,
  was_deleted integer not null default 0,
  constraint pk_key_lock primary key (key_id, lock_id, key_lock_version),
  constraint fk_rel_key_lock1 foreign key (key_lock_version) references releases(release_id) on delete cascade
);
INSERT INTO rel_key_lock VALUES(1,1,1,0);
INSERT INTO rel_key_lock VALUES(2,1,1,0);
INSERT INTO rel_key_lock VALUES(3,1,1,0);
INSERT INTO rel_key_lock VALUES(1,2,1,0);
INSERT INTO rel_key_lock VALUES(2,2,1,0);
INSERT INTO rel_key_lock VALUES(4,2,1,0);
INSERT INTO rel_key_lock VALUES(1,3,1,0);
INSERT INTO rel_key_lock VALUES(2,3,1,0);
INSERT INTO rel_key_lock VALUES(5,3,1,0);
INSERT INTO rel_key_lock VALUES(1,4,1,0);
INSERT INTO rel_key_lock VALUES(2,4,1,0);
INSERT INTO rel_key_lock VALUES(6,4,1,0);
INSERT INTO rel_key_lock VALUES(1,5,1,0);
INSERT INTO rel_key_lock VALUES(7,5,1,0);
INSERT INTO rel_key_lock VALUES(8,5,1,0);
INSERT INTO rel_key_lock VALUES(1,6,1,0);
INSERT INTO rel_key_lock VALUES(7,6,1,0);
INSERT INTO rel_key_lock VALUES(9,6,1,0);
INSERT INTO rel_key_lock VALUES(1,7,1,0);
INSERT INTO rel_key_lock VALUES(7,7,1,0);
INSERT INTO rel_key_lock VALUES(10,7,1,0);
INSERT INTO rel_key_lock VALUES(1,8,1,0);
INSERT INTO rel_key_lock VALUES(7,8,1,0);
INSERT INTO rel_key_lock VALUES(11,8,1,0);
INSERT INTO rel_key_lock VALUES(1,9,1,0);
INSERT INTO rel_key_lock VALUES(12,9,1,0);
INSERT INTO rel_key_lock VALUES(13,9,1,0);
INSERT INTO rel_key_lock VALUES(1,10,1,0);
INSERT INTO rel_key_lock VALUES(12,10,1,0);
INSERT INTO rel_key_lock VALUES(14,10,1,0);
INSERT INTO rel_key_lock VALUES(1,11,1,0);
INSERT INTO rel_key_lock VALUES(12,11,1,0);
INSERT INTO rel_key_lock VALUES(15,11,1,0);
INSERT INTO rel_key_lock VALUES(1,12,1,0);
INSERT INTO rel_key_lock VALUES(12,12,1,0);
INSERT INTO rel_key_lock VALUES(16,12,1,0);
INSERT INTO rel_key_lock VALUES(17,13,1,0);
INSERT INTO rel_key_lock VALUES(18,13,1,0);
INSERT INTO rel_key_lock VALUES(19,13,1,0);
INSERT INTO rel_key_lock VALUES(17,14,1,0);
INSERT INTO rel_key_lock VALUES(18,14,1,0);
INSERT INTO rel_key_lock VALUES(20,14,1,0);
INSERT INTO rel_key_lock VALUES(17,15,1,0);
INSERT INTO rel_key_lock VALUES(18,15,1,0);
INSERT INTO rel_key_lock VALUES(21,15,1,0);
INSERT INTO rel_key_lock VALUES(17,16,1,0);
INSERT INTO rel_key_lock VALUES(18,16,1,0);
INSERT INTO rel_key_lock VALUES(22,16,1,0);
INSERT INTO rel_key_lock VALUES(17,17,1,0);
INSERT INTO rel_key_lock VALUES(18,17,1,0);
INSERT INTO rel_key_lock VALUES(23,17,1,0);
INSERT INTO rel_key_lock VALUES(17,18,1,0);
INSERT INTO rel_key_lock VALUES(24,18,1,0);
INSERT INTO rel_key_lock VALUES(25,18,1,0);
INSERT INTO rel_key_lock VALUES(17,19,1,0);
INSERT INTO rel_key_lock VALUES(24,19,1,0);
INSERT INTO rel_key_lock VALUES(26,19,1,0);
INSERT INTO rel_key_lock VALUES(17,20,1,0);
INSERT INTO rel_key_lock VALUES(24,20,1,0);
INSERT INTO rel_key_lock VALUES(27,20,1,0);
INSERT INTO rel_key_lock VALUES(17,21,1,0);
INSERT INTO rel_key_lock VALUES(24,21,1,0);
INSERT INTO rel_key_lock VALUES(28,21,1,0);
INSERT INTO rel_key_lock VALUES(17,22,1,0);
INSERT INTO rel_key_lock VALUES(24,22,1,0);
INSERT INTO rel_key_lock VALUES(29,22,1,0);
INSERT INTO rel_key_lock VALUES(30,1,1,0);
INSERT INTO rel_key_lock VALUES(30,13,1,0);
INSERT INTO rel_key_lock VALUES(30,19,1,0);
CREATE TABLE jobs (
  job_id integer not null primary key AUTOINCREMENT,
  job_status integer not null default 1,
  title text,
  their_reference text,
  our_reference text,
  total_price float,
  total_minutes integer
);
CREATE TABLE job_info (
  job_id integer not null,
  info_name text not null,
  info_value text,
  constraint pk_job_info primary key (job_id, info_name),
  constraint fk_job_info1 foreign key (job_id) references jobs(job_id) on delete cascade
);
CREATE TABLE job_keys (
  job_id integer not null,
  key_id integer not null,
  key_number text,
  key_description text,
  key_profile text,
  key_cuts text,
  key_order integer,
  quantity integer,
  constraint pk_job_keys primary key (job_id, key_id),
  constraint fk_job_keys1 foreign key (job_id) references jobs(job_id) on delete cascade
);
CREATE TABLE job_locks (
  job_id integer not null,
  lock_id integer not null,
  lock_number text,
  lock_description text,
  lock_profile text,
  lock_pinning text,
  lock_order integer,
  quantity integer,
  hardware_id integer references hardware(hardware_id),
  constraint pk_job_locks primary key (job_id, lock_id),
  constraint fk_job_locks1 foreign key (job_id) references jobs(job_id) on delete cascade
);
CREATE TABLE job_key_detail (
  job_key_id integer not null primary key AUTOINCREMENT,
  job_id integer not null,
  key_id integer not null,
  status integer not null default 0,
  stamping text,
  constraint fk_job_key_detail1 foreign key (job_id, key_id) references job_keys(job_id, key_id) on delete cascade
);
CREATE TABLE job_lock_detail (
  job_lock_id integer not null primary key AUTOINCREMENT,
  job_id integer not null,
  lock_id integer not null,
  status integer not null default 0,
  stamping text,
  hardware_id integer references hardware(hardware_id),
  constraint fk_job_lock_detail1 foreign key (job_id, lock_id) references job_locks(job_id, lock_id) on delete cascade
);
CREATE TABLE hardware (
  hardware_id integer not null primary key autoincrement,
  part_number text not null,
  part_description text
);
DELETE FROM sqlite_sequence;
INSERT INTO sqlite_sequence VALUES('keys',30);
INSERT INTO sqlite_sequence VALUES('locks',22);
CREATE INDEX i_keys1 on keys (key_number);
CREATE INDEX i_keys2 on keys (key_order);
CREATE INDEX i_keys3 on keys (key_version);
CREATE INDEX i_locks1 on locks (lock_number);
CREATE INDEX i_locks2 on locks (lock_order);
CREATE INDEX i_locks3 on locks (lock_version);
CREATE INDEX i_key_lock1 on key_lock (key_lock_version);
CREATE INDEX i_rel_keys1 on rel_keys (key_number);
CREATE INDEX i_rel_keys2 on rel_keys (key_order);
CREATE INDEX i_rel_keys3 on rel_keys (key_version);
CREATE INDEX i_rel_keys4 on rel_keys (was_deleted);
CREATE INDEX i_rel_locks1 on rel_locks (lock_number);
CREATE INDEX i_rel_locks2 on rel_locks (lock_order);
CREATE INDEX i_rel_locks3 on rel_locks (lock_version);
CREATE INDEX i_rel_locks4 on rel_locks (was_deleted);
CREATE INDEX i_rel_key_lock1 on rel_key_lock (key_lock_version);
CREATE INDEX i_rel_key_lock2 on rel_key_lock (was_deleted);
CREATE INDEX i_jobs1 on jobs (job_status);
CREATE INDEX i_job_keys1 on job_keys (key_number);
CREATE INDEX i_job_locks on job_locks (lock_number);
CREATE INDEX i_job_key_detail1 on job_key_detail (status);
CREATE UNIQUE INDEX i_job_key_detail2 on job_key_detail (stamping);
CREATE INDEX i_job_lock_detail1 on job_lock_detail (status);
CREATE UNIQUE INDEX i_job_lock_detail2 on job_lock_detail (stamping);
CREATE UNIQUE INDEX ak_hardware on hardware (part_number);
